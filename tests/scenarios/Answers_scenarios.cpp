// What a link is, the server's answer says: a script that answers with a
// zip, an extension-less README, a wiki page. Opening a file answer hands it
// to the host to copy and open, never an empty folder; the file is named as
// its answer names it; the body is moved once.
#include <iostream>
#include <optional>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"
#include "tests/support/FreshKey.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using testing_support::FreshKey;

struct AnswerCase {
  U16 link;                         // an entry of `page`
  std::optional<U16> savedAs;       // a file: the name the copy is written as; none: a page
  std::string body;                 // a file's bytes
  U16 savedAgainAs = U16();         // the name a second copy takes beside the first
  const char* page = "/site/answers.htm";
  size_t opensAsk = 1;              // GETs of opening: none where the extension is no page's
};

const AnswerCase kAnswers[] = {
    // Scripts, by the answer's type, with and without a name in the head.
    {u"/answer/zip/script.php?file=x.zip", u"script.php_file=x.zip", "PK\x03\x04 a zip answer",
     u"script.php_file=x (1).zip"},
    {u"/answer/zip-named/script.php?file=y", u"x.zip", "PK\x03\x04 a named zip answer", u"x (1).zip"},
    // Text without an extension: its own name, no ".htm", no folder prefix.
    {u"/answer/text/README", u"README", "a plain text answer\n", u"README (1)"},
    {u"/answer/text/bash/copyright", u"copyright", "a plain text answer\n", u"copyright (1)"},
    {u"/answer/zip/apt/changelog.gz", u"changelog.gz", "PK\x03\x04 a zip answer", u"changelog (1).gz",
     "/site/answers.htm", 0},
    // HTML stays a page, typed or found by its first bytes.
    {u"/answer/html/wiki/Page", std::nullopt, ""},
    {u"/answer/untyped-html/wiki/Untyped", std::nullopt, ""},
    {u"/answer/untyped-text/notes", u"notes", "no markup, no type\n", u"notes (1)"},
    // Names from Content-Disposition, made safe.
    {u"/answer/euro/get?id=1", u"\u20ac rates.pdf", "%PDF euro", u"\u20ac rates (1).pdf"},
    {u"/answer/evil/get?id=2", u"evil.bat", "evil body", u"evil (1).bat"},
    {u"/answer/con/get?id=3", u"_CON", "device body", u"_CON (1)"},
    {u"/answer/both/get?id=4", u"\u00fcber.txt", "both body", u"\u00fcber (1).txt"},
    {u"/answer/inline/doc?id=5", u"doc_id=5", "%PDF inline", u"doc_id=5 (1)"},
    // After redirects, the address that answered names it.
    {u"/redirect-to?url=/answer/zip/real-name.zip", u"real-name.zip", "PK\x03\x04 a zip answer",
     u"real-name (1).zip"},
    // No type at all (Apache's LICENSE, Makefile, README): the host's own
    // name, never "pub_top_mixed_LICENSE.htm".
    {u"/answer/untyped-text/pub/top/mixed/LICENSE", u"LICENSE", "no markup, no type\n", u"LICENSE (1)",
     "/site/answers-untyped.htm"},
    // XHTML with no type (gtk-doc's pages): a page.
    {u"/answer/untyped-xhtml/gtk/index", std::nullopt, "", U16(), "/site/answers-untyped.htm"},
};

// The server's GET requests of a link of the answers page.
size_t GetsOf(const TestServer& s, const U16& link) { return RequestsSeen(s, "GET " + Utf8(link)); }

void OpeningAndCopyingFollowTheAnswer(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  size_t fileCases = 0;
  for (const AnswerCase& c : kAnswers) {
    SCOPED_TRACE(Utf8(c.link));
    const U16 page = s.Http(c.page);
    const Listing listing = Visit(d, page);
    ASSERT_NE(listing.Find(c.link), nullptr);
    d.ClearRecords();
    const size_t getsBefore = GetsOf(s, c.link);
    const Exec opened = d.Execute(kRoot + page + u"\\" + c.link);
    EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
    if (!c.savedAs) {
      EXPECT_EQ(opened.result, kExecSymlink);
      EXPECT_NE(d.List(opened.buffer).Find(u"inner.htm"), nullptr) << "its links are listed";
      continue;
    }
    ++fileCases;
    // A file: the host copies it out and opens it.
    EXPECT_EQ(opened.result, kExecYourself);
    EXPECT_EQ(GetsOf(s, c.link), getsBefore + c.opensAsk) << "opening asks once for the head, or not at all";
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + c.link, d.CopyTarget(out, c.link)), kFileOk);
    EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
    EXPECT_EQ(ReadBytes(out / fs::path(*c.savedAs)), c.body);
    // Dated as the server dates it, not by the copy.
    EXPECT_EQ(ModifiedUnixSeconds(out / fs::path(*c.savedAs)), kAnswerDate);
    EXPECT_EQ(GetsOf(s, c.link), getsBefore + c.opensAsk + 1) << "copying asks once, for the body";
    const size_t getsCopied = GetsOf(s, c.link);
    std::cout << "[ requests ] " << Utf8(c.link) << ": open and copy, " << getsCopied - getsBefore << " GET\n";
    // Copied again: the host proposed a name it does not find, so it asked
    // nothing; the file written the first time is kept, as a browser keeps
    // it, and the second is numbered.
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + c.link, d.CopyTarget(out, c.link)), kFileOk);
    EXPECT_EQ(ReadBytes(out / fs::path(*c.savedAs)), c.body);
    EXPECT_EQ(ReadBytes(out / fs::path(c.savedAgainAs)), c.body);
    EXPECT_EQ(ModifiedUnixSeconds(out / fs::path(c.savedAgainAs)), kAnswerDate);
  }
  // Nothing else was written: no ".htm" names, no folder prefixes.
  EXPECT_EQ(fileCases, 13u);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 26u);
}

// The host's consent covers the name it proposed, nothing else: a file the
// answer names is never replaced, whatever the flags; the download takes
// the next free numbered name.
void AnAnswersNameNeverReplacesAFile(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/answers.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  const U16 link = u"/answer/zip-named/script.php?file=y";
  WriteBytes(out / "x.zip", "the user's x.zip");
  WriteBytes(out / "x (1).zip", "the user's x (1).zip");
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + link, d.CopyTarget(out, link), kCopyOverwrite), kFileOk);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  EXPECT_EQ(ReadBytes(out / "x.zip"), "the user's x.zip");
  EXPECT_EQ(ReadBytes(out / "x (1).zip"), "the user's x (1).zip");
  EXPECT_EQ(ReadBytes(out / "x (2).zip"), "PK\x03\x04 a named zip answer");
  EXPECT_EQ(FilesIn(out), 3u);
}

// An address that answered with a file and later with a page: the copy
// goes by the answer it gets (a page, saved under the host's name), and
// opening it again asks the server instead of memory.
void AFileAnswerThatTurnsIntoAPage(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  const U16 link = U("/flip/" + FreshKey("flip") + "/get");
  EXPECT_EQ(d.Execute(kRoot + page + u"\\" + link).result, kExecYourself) << "first a file";
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + link, d.CopyTarget(out, link)), kFileOk);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  EXPECT_FALSE(fs::exists(out / "flipped.zip")) << "the name the first answer gave does not name a page";
  EXPECT_EQ(ReadBytes(out / "get"), "<html><body><a href=\"inner.htm\">inner</a></body></html>\n");
  const Exec again = d.Execute(kRoot + page + u"\\" + link);
  EXPECT_EQ(again.result, kExecSymlink) << "a page now";
  EXPECT_NE(d.List(again.buffer).Find(u"inner.htm"), nullptr);
  EXPECT_EQ(FilesIn(out), 1u);
}

// No copy writes the plugin's own files in its folder, whatever names them:
// the answer, the host or the user. One message each; ordinary files are
// written there as anywhere.
void CopiesIntoThePluginsFolder(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/answers.htm");
  Visit(d, page);
  const fs::path module = d.ModuleDir();
  const std::string settingsBefore = ReadBytes(module / "velmora.ini");
  const size_t filesBefore = FilesIn(module);
  struct Refused {
    const char* name;
    U16 link;
    U16 localName;  // empty: the host's proposal
    int flags;
  };
  const Refused refused[] = {
      {"AnswerNamesTheSettings", s.Http("/answer/settings/get"), U16(), kCopyOverwrite},
      {"HostNamesALanguageFile", s.Http("/answer/zip/velmora_evil.lng"), U16(), kCopyOverwrite},
      {"UserNamesTheSettings", s.Http("/answer/text/README"), d.HostPath(module / "velmora.ini"), kCopyOverwrite},
      {"UserNamesAModule", s.Http("/answer/zip/x.zip"), d.HostPath(module / "velmora.wfx64"), kCopyOverwrite},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    d.ClearRecords();
    const U16 local = r.localName.empty() ? d.CopyTarget(module, r.link) : r.localName;
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + r.link, local, r.flags), kFileReadError);
    ASSERT_EQ(Messages(d).size(), 1u);
    EXPECT_NE(Messages(d)[0].text.find(u"a file of the plugin itself; it is not written."), U16::npos)
        << Utf8(Messages(d)[0].text);
  }
  EXPECT_EQ(ReadBytes(module / "velmora.ini"), settingsBefore);
  EXPECT_EQ(FilesIn(module), filesBefore) << "nothing written, nothing left behind";
  // An ordinary file goes there as anywhere.
  d.ClearRecords();
  const U16 plain = s.Http("/answer/zip/plain.zip");
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + plain, d.CopyTarget(module, plain)), kFileOk);
  EXPECT_EQ(ReadBytes(module / "plain.zip"), "PK\x03\x04 a zip answer");
  EXPECT_EQ(FilesIn(module), filesBefore + 1);
}

// A file opened and then copied moves its body once: opening reads the head
// and stops.
void OpenThenCopyMovesTheBodyOnce(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  constexpr size_t kSize = 32u << 20;
  const std::string key = FreshKey("once");
  // No extension: a page by its name, a file by its answer.
  const U16 link = U("/fault/" + std::to_string(kSize) + "/key=" + key + "/download");
  EXPECT_EQ(d.Execute(kRoot + page + u"\\" + link).result, kExecYourself);
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + link, d.CopyTarget(out, link)), kFileOk);
  EXPECT_EQ(fs::file_size(out / "download"), kSize);
  // The server's count of the body bytes it sent, copied out like any file.
  const U16 sentLink = U("/fault-sent/" + key);
  ASSERT_EQ(d.GetFile(kRoot + page + u"\\" + sentLink, d.CopyTarget(out, sentLink)), kFileOk);
  const size_t sent = std::stoull(ReadBytes(out / key));
  // What the server wrote before the plugin hung up counts too: at most what
  // the connection's buffers hold, far below a second body.
  std::cout << "[ requests ] open and copy of a " << kSize << "-byte file: " << sent << " body bytes sent\n";
  EXPECT_GE(sent, kSize);
  EXPECT_LT(sent, kSize + kSize / 2) << "opening read the head only";
}

void ConnectAndBookmarksOfFiles(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  // An address typed at [Connect] that answers with a file: the root's next
  // listing downloads it, named as the answer names it, and opens it.
  const Exec typed = ConnectTo(d, s.Http("/answer/zip-named/script.php?file=y"));
  EXPECT_EQ(typed.result, kExecSymlink);
  EXPECT_EQ(typed.buffer, kRoot);
  EXPECT_TRUE(d.List(kRoot).valid);
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "x.zip"), "PK\x03\x04 a named zip answer");
  ASSERT_EQ(d.ShellOpens().size(), 1u);
  EXPECT_EQ(d.ShellOpens()[0].file, d.HostPath(d.ModuleDir() / "x.zip"));
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);

  // A bookmark of one opens the same way.
  const U16 readme = s.Http("/answer/text/README");
  d.Unload();
  WriteBytes(d.ModuleDir() / "velmora.ini", "Bookmark=" + Utf8(readme) + "\r\n");
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  ASSERT_NE(d.List(kRoot).Find(readme), nullptr);
  const Exec opened = d.Execute(kRoot + readme);
  EXPECT_EQ(opened.result, kExecSymlink);
  EXPECT_EQ(opened.buffer, kRoot);
  EXPECT_TRUE(d.List(kRoot).valid);
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "README"), "a plain text answer\n");
  ASSERT_EQ(d.ShellOpens().size(), 1u);
  EXPECT_EQ(d.ShellOpens()[0].file, d.HostPath(d.ModuleDir() / "README"));
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);

  // A server that names its file after the plugin's settings does not
  // replace them: one message, nothing written, nothing opened.
  d.ClearRecords();
  const U16 settings = s.Http("/answer/settings/get");
  EXPECT_EQ(ConnectTo(d, settings).result, kExecSymlink);
  EXPECT_TRUE(d.List(kRoot).valid);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].text, u"The download of " + settings +
                                     u" is named \"VELMORA.INI\", a file of the plugin itself; it is not written.");
  EXPECT_TRUE(d.ShellOpens().empty());
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "velmora.ini").find("evil.test"), std::string::npos);
  EXPECT_NE(ReadBytes(d.ModuleDir() / "velmora.ini").find(Utf8(settings)), std::string::npos)
      << "only LastURL changed";
}

}  // namespace

void AddAnswerScenarios(std::vector<Scenario>& table) {
  table.push_back({"OpeningAndCopyingFollowTheAnswer", OpeningAndCopyingFollowTheAnswer});
  table.push_back({"AnAnswersNameNeverReplacesAFile", AnAnswersNameNeverReplacesAFile});
  table.push_back({"AFileAnswerThatTurnsIntoAPage", AFileAnswerThatTurnsIntoAPage});
  table.push_back({"CopiesIntoThePluginsFolder", CopiesIntoThePluginsFolder});
  table.push_back({"OpenThenCopyMovesTheBodyOnce", OpenThenCopyMovesTheBodyOnce});
  table.push_back({"ConnectAndBookmarksOfFiles", ConnectAndBookmarksOfFiles});
}

}  // namespace velmora::scenarios
