// Files with the longest names a folder holds: written through a short
// temporary name, and names made from long URLs cut to fit, keeping their
// extension. Repeated loads with transfers leave nothing behind.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

void LongestNamesAreWritten(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  const U16 page = s.Http("/echo-path/");
  Visit(d, page);
  // The user's own name, as long as the host's 259-unit target holds it (up
  // to 250 units): its old temporary name (the name plus a suffix) was too
  // long.
  const size_t room = std::min<size_t>(250, 259 - d.HostPath(out / "x").size() + 1);
  const std::string name = std::string(room - 4, 'n') + ".bin";
  WriteBytes(out / name, "old");
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\x.bin", d.HostPath(out / name), kCopyOverwrite), kFileOk);
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_EQ(ReadBytes(out / name), "/echo-path/x.bin");
  EXPECT_EQ(NamesIn(out), std::vector<std::string>{name}) << "no temporary file is left";
  ASSERT_EQ(d.Progresses().size(), 1u);
  EXPECT_EQ(d.Progresses()[0].target, d.HostPath(out / name));
}

void LongUrlsGiveCutNames(PluginDriver& d, const TestServer& s) {
#ifdef _WIN32
  // Windows counts 255 units, and no address a host can hand over (259
  // units of remote path, 255 typed at [Connect]) makes a longer name.
  GTEST_SKIP() << "no address reaching this host makes a name past 255 UTF-16 units";
#else
  ASSERT_TRUE(d.Load());
  // An address typed at [Connect] fits the host's 255-unit field, but its
  // name can still pass 255 bytes of UTF-8: it is cut to whole characters,
  // the extension kept.
  U16 wideName;
  for (int i = 0; i < 200; ++i) wideName += u'\u00E9';
  const U16 typed = s.Http("/echo-path/") + wideName + u".zip";
  const U16 savedName = wideName.substr(0, 125) + u".zip";
  EXPECT_EQ(ConnectTo(d, typed).result, kExecSymlink);
  EXPECT_TRUE(d.List(kRoot).valid);
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_EQ(ReadBytes(d.ModuleDir() / fs::path(savedName)).rfind("/echo-path/%", 0), 0u);
  ASSERT_EQ(d.ShellOpens().size(), 1u);
  EXPECT_EQ(d.ShellOpens()[0].file, d.HostPath(d.ModuleDir() / fs::path(savedName)));
#endif
}

void RepeatedLoadsWithTransfers(PluginDriver& d, const TestServer& s) {
  // Each unload ends a session that has made requests; the module loads
  // and works again every time.
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(d.Load()) << "round " << round;
    const Listing page = Visit(d, s.Http("/site/index.htm"));
    EXPECT_TRUE(page.valid) << "round " << round;
    EXPECT_EQ(d.GetFile(kRoot + s.Http("/site/index.htm") + u"\\files/readme.txt",
                        d.CopyTarget(d.ScratchDir(), u"files/readme.txt"), kCopyOverwrite),
              kFileOk);
    d.Unload();
  }
  EXPECT_EQ(ReadBytes(d.ScratchDir() / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
}

}  // namespace

void AddFileNameScenarios(std::vector<Scenario>& table) {
  table.push_back({"LongestNamesAreWritten", LongestNamesAreWritten});
  table.push_back({"LongUrlsGiveCutNames", LongUrlsGiveCutNames});
  table.push_back({"RepeatedLoadsWithTransfers", RepeatedLoadsWithTransfers});
}

}  // namespace velmora::scenarios
