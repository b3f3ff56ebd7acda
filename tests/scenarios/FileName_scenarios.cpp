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

// The host hands over remote names of up to 259 units: a link's name fits
// only behind a short folder part. Only the entry's name counts for the
// link, resolved against the page listed last (here the folder that the
// test server echoes every path of).
U16 LinkPath(const std::string& name) { return u"\\e\\" + U(name); }

void LongestNamesAreWritten(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  Visit(d, s.Http("/echo-path/"));
  // 250 units: its old temporary name (the name plus a suffix) was too long.
  const std::string name = std::string(246, 'n') + ".bin";
  WriteBytes(out / name, "old");
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(LinkPath(name), d.HostPath(out / "x")), kFileOk);
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_EQ(ReadBytes(out / name), "/echo-path/" + name);
  EXPECT_EQ(NamesIn(out), std::vector<std::string>{name}) << "no temporary file is left";
  ASSERT_EQ(d.Progresses().size(), 1u);
  EXPECT_EQ(d.Progresses()[0].target, d.HostPath(out / name));
}

void LongUrlsGiveCutNames(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  Visit(d, s.Http("/echo-path/"));
  // 256 characters of name: cut to 255 (units on Windows, bytes on Linux:
  // the same for ASCII), the extension kept.
  const std::string longName = std::string(252, 'u') + ".zip";
  const std::string cutName = std::string(251, 'u') + ".zip";
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(LinkPath(longName), d.HostPath(out / "x")), kFileOk);
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_EQ(ReadBytes(out / cutName), "/echo-path/" + longName);
  EXPECT_EQ(NamesIn(out), std::vector<std::string>{cutName});

#ifndef _WIN32
  // An address typed at [Connect] fits the host's 255-unit field, but its
  // name can still pass 255 bytes of UTF-8: it is cut to whole characters.
  // (Windows counts 255 units, so the name stays whole there; Wine could not
  // store such a name under Linux, so that half is not run under Wine.)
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
                        d.HostPath(d.ScratchDir() / "r")),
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
