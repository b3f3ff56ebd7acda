// Entry icons, chosen from the remote path alone.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

struct IconCase {
  U16 path;
  bool ownIcon;  // one of the module's icons, or the host's default
};

void ExpectIcons(PluginDriver& d, const std::vector<IconCase>& cases) {
  for (const IconCase& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    bool written = false;
    const int answer = d.Icon(c.path, written);
    const bool expected = c.ownIcon && d.HasIcons();
    EXPECT_EQ(answer, expected ? kIconExtracted : kIconDefault);
    EXPECT_EQ(written, expected) << "the handle is written exactly with an icon";
  }
}

void IconsByPath(PluginDriver& d, const TestServer& s) {
  WriteBytes(d.ModuleDir() / "velmora.ini", "Bookmark=http://book.example/x.zip\r\n");
  WriteBytes(d.ModuleDir() / "velmora_deutsch.lng",
             "[Verbinden]\r\nURL holen\r\n[Lesezeichen]\r\nLade \r\nFertig\r\n[%s] gemerkt\r\nSprachen\r\n");
  ASSERT_TRUE(d.Load());
  d.List(kRoot);
  ExpectIcons(d, {
      {kRoot + kConnect, true},
      {kRoot + kLanguages, true},
      {kRoot + kLanguages + u"\\velmora_english", true},
      {u"\\http://book.example/x.zip", true},
      {u"\\...", true},
      {u"\\some\\..\\", false},
      {kRoot, false},
  });
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const U16 page = kRoot + index + u"\\";
  ExpectIcons(d, {
      {page + d.SavePageEntry(), true},
      {page + kAddBookmark, true},
      {page + u"about.htm", true},
      {page + u"docs/guide.html", true},
      {page + u"files/archive.zip", false},
      {page + u"images/logo.png", false},
      {page + u"http://book.example/x.zip", true},  // written like a bookmark
      {page + u"..\\", false},
  });

  // After a language switch the new names carry the icons.
  EXPECT_EQ(d.Execute(kRoot + kLanguages + u"\\velmora_deutsch").result, kExecSymlink);
  d.List(kRoot);
  ExpectIcons(d, {
      {u"\\[Verbinden]", true},
      {u"\\Sprachen", true},
  });
}

}  // namespace

void AddIconScenarios(std::vector<Scenario>& table) {
  table.push_back({"IconsByPath", IconsByPath});
}

}  // namespace velmora::scenarios
