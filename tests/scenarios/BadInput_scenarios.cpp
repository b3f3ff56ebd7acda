// Remote paths from the host can be anything: each gets a defined answer,
// never a crash or a write past a buffer.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

std::vector<U16> OddPaths(const U16& page) {
  const U16 longPath = kRoot + U16(400, u'x');
  return {
      u"",
      u"no-leading-backslash",
      u"\\\\",
      longPath,
      page + u"\\a\\b\\..\\c.htm",
      page + u"\\..",
      page + u"\\C:.htm",
      page + u"\\\U0001F600 smile.htm",  // outside the Basic Multilingual Plane
      page + u"\\\xD800 lone surrogate.htm",
      page + u"\\" + U16(300, u'y') + u".htm",
      kRoot + kLanguages + u"\\..\\..\\escape",
      kRoot + kLanguages + u"\\C:",
  };
}

void OddRemotePaths(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = kRoot + s.Http("/site/index.htm");
  Visit(d, s.Http("/site/index.htm"));
  for (const U16& path : OddPaths(page)) {
    SCOPED_TRACE(Utf8(path.substr(0, 80)));
    const Exec opened = d.Execute(path);
    EXPECT_TRUE(opened.guardIntact);
    EXPECT_TRUE(opened.result == kExecOk || opened.result == kExecError ||
                opened.result == kExecYourself || opened.result == kExecSymlink);
    EXPECT_LT(opened.buffer.size(), 260u);
    bool written = false;
    const int icon = d.Icon(path, written);
    EXPECT_TRUE(icon == kIconDefault || icon == kIconExtracted);
    d.List(path);
    d.Delete(path);
    d.GetFile(path, d.HostPath(d.ScratchDir() / "odd.bin"));
  }
  // The plugin still works afterwards.
  EXPECT_NE(Visit(d, s.Http("/site/index.htm")).Find(u"about.htm"), nullptr);
  // A language name that climbs out of the module folder switches nothing
  // that lies outside it: no such language file exists there.
  EXPECT_FALSE(std::filesystem::exists(d.ModuleDir().parent_path() / "escape.lng"));
}

void LongLastUrl(PluginDriver& d, const TestServer&) {
  // A hand-edited setting longer than the dialog's buffer is cut to fit.
  WriteBytes(d.ModuleDir() / "velmora.ini", "LastURL=http://a.b/" + std::string(600, 'q') + "\r\n");
  ASSERT_TRUE(d.Load());
  d.Answer(false, std::nullopt);
  EXPECT_EQ(d.Execute(kRoot + kConnect).result, kExecSymlink);
  ASSERT_EQ(d.Requests().size(), 1u);
  EXPECT_EQ(d.Requests()[0].prefill.size(), 255u);
}

}  // namespace

void AddBadInputScenarios(std::vector<Scenario>& table) {
  table.push_back({"OddRemotePaths", OddRemotePaths});
  table.push_back({"LongLastUrl", LongLastUrl, false});
}

}  // namespace velmora::scenarios
