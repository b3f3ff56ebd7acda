// What a link is, the server's answer says: a script that answers with a
// zip, an extension-less README, a wiki page. Opening a file answer hands it
// to the host to copy and open, never an empty folder; the file is named as
// its answer names it; the body is moved once.
#include <iostream>
#include <optional>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "tests/support/FreshKey.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using testing_support::FreshKey;

struct AnswerCase {
  U16 link;                         // an entry of tests/site/answers.htm
  std::optional<U16> savedAs;       // a file: the name the copy is written as; none: a page
  std::string body;                 // a file's bytes
  size_t opensAsk = 1;              // GETs of opening: none where the extension is no page's
};

const AnswerCase kAnswers[] = {
    // Scripts, by the answer's type, with and without a name in the head.
    {u"/answer/zip/script.php?file=x.zip", u"script.php_file=x.zip", "PK\x03\x04 a zip answer"},
    {u"/answer/zip-named/script.php?file=y", u"x.zip", "PK\x03\x04 a named zip answer"},
    // Text without an extension: its own name, no ".htm", no folder prefix.
    {u"/answer/text/README", u"README", "a plain text answer\n"},
    {u"/answer/text/bash/copyright", u"copyright", "a plain text answer\n"},
    {u"/answer/zip/apt/changelog.gz", u"changelog.gz", "PK\x03\x04 a zip answer", 0},
    // HTML stays a page, typed or found by its first bytes.
    {u"/answer/html/wiki/Page", std::nullopt, ""},
    {u"/answer/untyped-html/wiki/Untyped", std::nullopt, ""},
    {u"/answer/untyped-text/notes", u"notes", "no markup, no type\n"},
    // Names from Content-Disposition, made safe.
    {u"/answer/euro/get?id=1", u"\u20ac rates.pdf", "%PDF euro"},
    {u"/answer/evil/get?id=2", u"evil.bat", "evil body"},
    {u"/answer/con/get?id=3", u"_CON", "device body"},
    {u"/answer/both/get?id=4", u"\u00fcber.txt", "both body"},
    {u"/answer/inline/doc?id=5", u"doc_id=5", "%PDF inline"},
    // After redirects, the address that answered names it.
    {u"/redirect-to?url=/answer/zip/real-name.zip", u"real-name.zip", "PK\x03\x04 a zip answer"},
};

// The server's GET requests of a link of the answers page.
size_t GetsOf(const TestServer& s, const U16& link) { return RequestsSeen(s, "GET " + Utf8(link)); }

void OpeningAndCopyingFollowTheAnswer(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/answers.htm");
  const Listing listing = Visit(d, page);
  const fs::path out = d.ScratchDir();
  for (const AnswerCase& c : kAnswers) {
    SCOPED_TRACE(Utf8(c.link));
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
    // A file: the host copies it out and opens it.
    EXPECT_EQ(opened.result, kExecYourself);
    EXPECT_EQ(GetsOf(s, c.link), getsBefore + c.opensAsk) << "opening asks once for the head, or not at all";
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + c.link, d.CopyTarget(out, c.link)), kFileOk);
    EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
    EXPECT_EQ(ReadBytes(out / fs::path(*c.savedAs)), c.body);
    EXPECT_EQ(GetsOf(s, c.link), getsBefore + c.opensAsk + 1) << "copying asks once, for the body";
    const size_t getsCopied = GetsOf(s, c.link);
    std::cout << "[ requests ] " << Utf8(c.link) << ": open and copy, " << getsCopied - getsBefore << " GET\n";
    // Known now: a second copy needs the host's consent before anything is
    // asked.
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + c.link, d.CopyTarget(out, c.link)), kFileExists);
    EXPECT_EQ(GetsOf(s, c.link), getsCopied);
  }
  // Nothing else was written: no ".htm" names, no folder prefixes.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 12u);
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
  table.push_back({"OpenThenCopyMovesTheBodyOnce", OpenThenCopyMovesTheBodyOnce});
  table.push_back({"ConnectAndBookmarksOfFiles", ConnectAndBookmarksOfFiles});
}

}  // namespace velmora::scenarios
