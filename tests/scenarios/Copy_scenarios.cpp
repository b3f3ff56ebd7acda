// Copying entries out: links are downloaded under names made from their
// URLs, "..." saves the page byte for byte.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

size_t FilesIn(const fs::path& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

void CopyLinks(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  d.ClearRecords();
  d.StatusInfo(kRoot + index, 0, 3);
  // The name typed in the host's dialog counts only for its folder.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", d.HostPath(out / "renamed.txt")), kFileOk);
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/archive.zip", d.HostPath(out / "archive.zip")), kFileOk);
  d.StatusInfo(kRoot + index, 1, 3);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  EXPECT_EQ(ReadBytes(out / "archive.zip"), ReadBytes(SiteDir() / "files" / "archive.zip"));
  EXPECT_FALSE(fs::exists(out / "renamed.txt"));
  ASSERT_EQ(d.Progresses().size(), 2u);
  EXPECT_EQ(d.Progresses()[0].source, s.Http("/site/files/readme.txt"));
  EXPECT_EQ(d.Progresses()[0].target, d.HostPath(out / "readme.txt"));
  EXPECT_EQ(d.Progresses()[0].percent, 100);
  EXPECT_TRUE(d.Requests().empty());

  // An existing file is replaced.
  WriteBytes(out / "readme.txt", "old");
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", d.HostPath(out / "x")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  // A relative link resolves against the page listed last.
  EXPECT_EQ(d.GetFile(u"\\http://other.invalid/p.htm\\style.css", d.HostPath(out / "s")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "style.css"), ReadBytes(SiteDir() / "style.css"));
  EXPECT_EQ(FilesIn(out), 3u) << "no temporary files stay behind";
}

void SavePageBytes(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  Visit(d, s.Http("/site/bytes.htm"));
  const U16 save = d.SavePageEntry();
  EXPECT_EQ(d.GetFile(kRoot + s.Http("/site/bytes.htm") + u"\\" + save, d.CopyTarget(out, save)), kFileOk);
  EXPECT_EQ(ReadBytes(out / "bytes.htm"), ReadBytes(SiteDir() / "bytes.htm"));
  EXPECT_TRUE(d.Progresses().size() == 1u) << "saving the page reports nothing";

  // A page answered with an error status saves an empty file.
  Visit(d, s.Http("/site/gone.htm"));
  EXPECT_EQ(d.GetFile(kRoot + s.Http("/site/gone.htm") + u"\\" + save, d.CopyTarget(out, save)), kFileOk);
  EXPECT_TRUE(fs::exists(out / "gone.htm"));
  EXPECT_EQ(fs::file_size(out / "gone.htm"), 0u);
}

void CopiesRefused(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  d.List(kRoot);
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(kRoot + kConnect, d.HostPath(out / "c")), kFileNotSupported);
  EXPECT_EQ(d.GetFile(kRoot + kLanguages, d.HostPath(out / "l")), kFileNotSupported);
  d.List(kRoot + kLanguages);
  EXPECT_EQ(d.GetFile(kRoot + kLanguages + u"\\velmora_english", d.HostPath(out / "e")),
            kFileNotSupported);
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + kAddBookmark, d.HostPath(out / "b")), kFileNotSupported);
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
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/missing.zip", d.HostPath(out / "m")), kFileReadError);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
  EXPECT_NE(Utf8(Messages(d)[0].text).find("404"), std::string::npos);
  EXPECT_EQ(ReadBytes(out / "missing.zip"), "old");
  // A body cut off in the middle.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\/cut/100/10?x.bin", d.HostPath(out / "c")), kFileReadError);
  EXPECT_EQ(ReadBytes(out / "10_x.bin"), "old");
  // Unreachable.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\http://127.0.0.1:9/x.zip", d.HostPath(out / "x")), kFileReadError);
  EXPECT_FALSE(fs::exists(out / "x.zip"));
  // A target folder that does not exist.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", d.HostPath(out / "no" / "such")), kFileReadError);
  // Targets without a folder.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", u"x"), kFileReadError);
  const U16 save = d.SavePageEntry();
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + save, u".."), kFileReadError);
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + save, save), kFileReadError);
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
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/readme.txt", d.HostPath(out / "r")), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "readme.txt"));
  d.SetProgressAnswer(0);
  // Skipped, and said so: never FS_FILE_OK for a file that was not copied.
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/archive.zip", d.HostPath(out / "a")), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "archive.zip"));
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + d.SavePageEntry(), d.HostPath(out / Utf8(d.SavePageEntry()))),
            kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "index.htm"));
  d.StatusInfo(kRoot + index, 1, 3);  // the end of the copy clears it
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\files/archive.zip", d.HostPath(out / "a")), kFileOk);
  EXPECT_TRUE(fs::exists(out / "archive.zip"));
  EXPECT_TRUE(Messages(d).empty()) << "a cancel shows no message";
}

}  // namespace

void AddCopyScenarios(std::vector<Scenario>& table) {
  table.push_back({"CopyLinks", CopyLinks});
  table.push_back({"SavePageBytes", SavePageBytes});
  table.push_back({"CopiesRefused", CopiesRefused});
  table.push_back({"FailedCopiesLeaveNoDamage", FailedCopiesLeaveNoDamage});
  table.push_back({"CancelSkipsTheRestOfACopy", CancelSkipsTheRestOfACopy});
}

}  // namespace velmora::scenarios
