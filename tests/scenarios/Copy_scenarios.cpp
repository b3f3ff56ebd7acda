// Copying entries out: links are downloaded under names made from their
// URLs (or the user's own name), "..." saves the page byte for byte, and
// nothing the user has is replaced without the host's consent.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

// Copies an entry of a page folder to the host's proposal: the target folder
// and the entry's name as the host shows it.
int CopyEntry(PluginDriver& d, const U16& page, const U16& entry, const fs::path& into, int flags = 0) {
  return d.GetFile(kRoot + page + u"\\" + entry, d.CopyTarget(into, entry), flags);
}

void CopyLinks(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  d.ClearRecords();
  d.StatusInfo(kRoot + index, 0, 3);
  EXPECT_EQ(CopyEntry(d, index, u"files/readme.txt", out), kFileOk);
  EXPECT_EQ(CopyEntry(d, index, u"files/archive.zip", out), kFileOk);
  d.StatusInfo(kRoot + index, 1, 3);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  EXPECT_EQ(ReadBytes(out / "archive.zip"), ReadBytes(SiteDir() / "files" / "archive.zip"));
  ASSERT_EQ(d.Progresses().size(), 2u);
  EXPECT_EQ(d.Progresses()[0].source, s.Http("/site/files/readme.txt"));
  EXPECT_EQ(d.Progresses()[0].target, d.HostPath(out / "readme.txt"));
  EXPECT_EQ(d.Progresses()[0].percent, 100);
  EXPECT_TRUE(d.Requests().empty());

  // A name the user typed in the host's dialog is the name written.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", d.HostPath(out / "renamed.txt")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "renamed.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  // A relative link resolves against the page of its own folder, whatever
  // was listed last.
  EXPECT_EQ(CopyEntry(d, s.Http("/site/docs/guide.html"), u"chapter1.htm", out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "chapter1.htm"), ReadBytes(SiteDir() / "docs" / "chapter1.htm"));
  EXPECT_EQ(FilesIn(out), 4u) << "no temporary files stay behind";
}

void ReplacingNeedsTheHostsConsent(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/echo-path/");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  WriteBytes(out / "readme.txt", "old");
  d.ClearRecords();
  const size_t asked = RequestsSeen(s, "GET /echo-path/readme.txt");
  // Without the overwrite flag: the host is told before anything is asked
  // of the server, and the old file stays.
  EXPECT_EQ(CopyEntry(d, page, u"readme.txt", out), kFileExists);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), "old");
  EXPECT_TRUE(d.Requests().empty()) << "the host asks the user, not the plugin";
  EXPECT_EQ(RequestsSeen(s, "GET /echo-path/readme.txt"), asked) << "no request before the host's consent";
  // The user agreed: the host calls again with the flag, and the name it
  // proposed is replaced.
  EXPECT_EQ(CopyEntry(d, page, u"readme.txt", out, kCopyOverwrite), kFileOk);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), "/echo-path/readme.txt");
  // A shown name with folders writes its last part; the host's consent was
  // about the name it showed, so the file of that last part is kept and the
  // copy numbered.
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  EXPECT_EQ(CopyEntry(d, index, u"files/readme.txt", out, kCopyOverwrite), kFileOk);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), "/echo-path/readme.txt");
  EXPECT_EQ(ReadBytes(out / "readme (1).txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  EXPECT_EQ(FilesIn(out), 2u);
  // Resuming into the local file is not offered.
  EXPECT_EQ(CopyEntry(d, index, u"files/readme.txt", out, kCopyOverwrite | kCopyResume), kFileNotSupported);
}

void TwoLinksToOneNameAreNoSilentReplacement(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  const U16 first = U("/fault/1000/key=" + FreshKey("twin-a") + "/same.zip");
  const U16 second = U("/fault/2000/key=" + FreshKey("twin-b") + "/same.zip");
  EXPECT_EQ(CopyEntry(d, index, first, out), kFileOk);
  EXPECT_EQ(CopyEntry(d, index, second, out, kCopyOverwrite), kFileOk) << "the host agreed to another name";
  EXPECT_EQ(ReadBytes(out / "same.zip"), FaultFileBytes(1000));
  EXPECT_EQ(ReadBytes(out / "same (1).zip"), FaultFileBytes(2000));
  // Dated by the server's Last-Modified.
  EXPECT_EQ(ModifiedUnixSeconds(out / "same.zip"), kFaultFileDate);
  EXPECT_EQ(ModifiedUnixSeconds(out / "same (1).zip"), kFaultFileDate);
  EXPECT_EQ(FilesIn(out), 2u);
}

void AReadOnlyFileIsNeverReplaced(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/echo-path/");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  WriteBytes(out / "readme.txt", "old");
  fs::permissions(out / "readme.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  d.ClearRecords();
  // Even with the host's consent for exactly that name.
  EXPECT_EQ(CopyEntry(d, page, u"readme.txt", out, kCopyOverwrite), kFileWriteError);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("readme.txt"), std::string::npos) << Utf8(Messages(d)[0].text);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), "old");
  EXPECT_EQ(FilesIn(out), 1u) << "no temporary file stays behind";
  fs::permissions(out / "readme.txt", fs::perms::owner_write, fs::perm_options::add);
}

void SavePageBytes(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  Visit(d, s.Http("/site/bytes.htm"));
  const U16 save = d.SavePageEntry();
  d.ClearRecords();
  EXPECT_EQ(CopyEntry(d, s.Http("/site/bytes.htm"), save, out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "bytes.htm"), ReadBytes(SiteDir() / "bytes.htm"));
  EXPECT_TRUE(d.Progresses().empty()) << "the kept page is saved: nothing to report";

  // A page answered with an error status has nothing to save: said so, and
  // no file is written.
  Visit(d, s.Http("/site/gone.htm"));
  d.ClearRecords();
  EXPECT_EQ(CopyEntry(d, s.Http("/site/gone.htm"), save, out), kFileReadError);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("404"), std::string::npos) << Utf8(Messages(d)[0].text);
  EXPECT_FALSE(fs::exists(out / "gone.htm"));
}

void SavePageSavesItsOwnFolder(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const U16 save = d.SavePageEntry();
  // The other panel lists the root: the page folder's entry still saves its page.
  d.List(kRoot);
  EXPECT_EQ(CopyEntry(d, index, save, out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "index.htm"), ReadBytes(SiteDir() / "index.htm"));
  EXPECT_FALSE(fs::exists(out / "_")) << "never a file named after the root";
  // The other panel lists another page: still the page of the entry's folder.
  Visit(d, s.Http("/site/about.htm"));
  EXPECT_EQ(CopyEntry(d, index, save, out, kCopyOverwrite), kFileOk);
  EXPECT_EQ(ReadBytes(out / "index.htm"), ReadBytes(SiteDir() / "index.htm"));
  // A page folder the plugin keeps nothing of is fetched for saving.
  EXPECT_EQ(CopyEntry(d, s.Http("/site/docs/guide.html"), save, out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "guide.html"), ReadBytes(SiteDir() / "docs" / "guide.html"));
  EXPECT_EQ(FilesIn(out), 2u);
}

void CopiesRefused(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  d.List(kRoot);
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(kRoot + kConnect, d.CopyTarget(out, kConnect)), kFileNotSupported);
  EXPECT_EQ(d.GetFile(kRoot + kLanguages, d.CopyTarget(out, kLanguages)), kFileNotSupported);
  d.List(kRoot + kLanguages);
  EXPECT_EQ(d.GetFile(kRoot + kLanguages + u"\\velmora_english", d.CopyTarget(out, u"velmora_english")),
            kFileNotSupported);
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  d.ClearRecords();
  EXPECT_EQ(CopyEntry(d, index, kAddBookmark, out), kFileNotSupported);
  EXPECT_TRUE(d.Requests().empty());
  EXPECT_TRUE(d.Progresses().empty());
  EXPECT_EQ(FilesIn(out), 0u);
}

void FailedCopiesLeaveNoDamage(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  WriteBytes(out / "missing.zip", "old");
  WriteBytes(out / "10_x.bin", "old");
  d.ClearRecords();
  // Not found: an error with the status, the old file untouched.
  EXPECT_EQ(CopyEntry(d, index, u"files/missing.zip", out, kCopyOverwrite), kFileReadError);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
  EXPECT_NE(Utf8(Messages(d)[0].text).find("404"), std::string::npos);
  EXPECT_EQ(ReadBytes(out / "missing.zip"), "old");
  // A body cut off in the middle.
  EXPECT_EQ(CopyEntry(d, index, u"/cut/100/10?x.bin", out, kCopyOverwrite), kFileReadError);
  EXPECT_EQ(ReadBytes(out / "10_x.bin"), "old");
  // Unreachable.
  EXPECT_EQ(CopyEntry(d, index, u"http://127.0.0.1:9/x.zip", out), kFileReadError);
  EXPECT_FALSE(fs::exists(out / "x.zip"));
  // The target's failures are the target's: a folder that does not exist,
  // targets without a folder.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", d.HostPath(out / "no" / "such")), kFileWriteError);
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", u"x"), kFileWriteError);
  const U16 save = d.SavePageEntry();
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + save, u".."), kFileWriteError);
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + save, save), kFileWriteError);
  // Reports may come while a body arrives, but none says a failed copy is done.
  for (const Progress& p : d.Progresses()) EXPECT_LT(p.percent, 100);
  EXPECT_EQ(FilesIn(out), 2u);
}

void CancelSkipsTheRestOfACopy(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  d.StatusInfo(kRoot + index, 0, 3);
  d.SetProgressAnswer(1);  // the user presses cancel in the copy dialog
  EXPECT_EQ(CopyEntry(d, index, u"files/readme.txt", out), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "readme.txt"));
  d.SetProgressAnswer(0);
  // Skipped, and said so: never FS_FILE_OK for a file that was not copied.
  EXPECT_EQ(CopyEntry(d, index, u"files/archive.zip", out), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "archive.zip"));
  EXPECT_EQ(CopyEntry(d, index, d.SavePageEntry(), out), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "index.htm"));
  d.StatusInfo(kRoot + index, 1, 3);  // the end of the copy clears it
  EXPECT_EQ(CopyEntry(d, index, u"files/archive.zip", out), kFileOk);
  EXPECT_TRUE(fs::exists(out / "archive.zip"));
  EXPECT_TRUE(Messages(d).empty()) << "a cancel shows no message";
}

}  // namespace

void AddCopyScenarios(std::vector<Scenario>& table) {
  table.push_back({"CopyLinks", CopyLinks});
  table.push_back({"ReplacingNeedsTheHostsConsent", ReplacingNeedsTheHostsConsent});
  table.push_back({"TwoLinksToOneNameAreNoSilentReplacement", TwoLinksToOneNameAreNoSilentReplacement});
  table.push_back({"AReadOnlyFileIsNeverReplaced", AReadOnlyFileIsNeverReplaced});
  table.push_back({"SavePageBytes", SavePageBytes});
  table.push_back({"SavePageSavesItsOwnFolder", SavePageSavesItsOwnFolder});
  table.push_back({"CopiesRefused", CopiesRefused});
  table.push_back({"FailedCopiesLeaveNoDamage", FailedCopiesLeaveNoDamage});
  table.push_back({"CancelSkipsTheRestOfACopy", CancelSkipsTheRestOfACopy});
}

}  // namespace velmora::scenarios
