// Listings as find records: order, merging, sizes, dates and long names.
#include <algorithm>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

void RootRecords(PluginDriver& d, const TestServer&) {
  WriteBytes(d.ModuleDir() / "velmora.ini",
             "Bookmark=http://z.example/;\"http://a.example/my page\";[connect];\"choose language\"\r\n");
  ASSERT_TRUE(d.Load());
  const Listing root = d.List(kRoot);
  // Bookmarks equal to a fixed entry, ignoring case, merge into it.
  EXPECT_EQ(root.Names(), (std::vector<U16>{kConnect, kLanguages, u"http://a.example/my page",
                                            u"http://z.example/"}));
  const Entry& connect = root.entries.at(0);
  EXPECT_EQ(connect.size, 100u);
  EXPECT_EQ(connect.written, 0u);
  EXPECT_EQ(connect.created, 0u);
  EXPECT_EQ(connect.attributes, 0u);
  for (size_t i = 1; i < root.entries.size(); ++i) {
    const Entry& entry = root.entries[i];
    EXPECT_EQ(entry.size, 100u);
    EXPECT_NE(entry.written, 0u);
    EXPECT_EQ(entry.created, entry.written);
    EXPECT_EQ(entry.accessed, entry.written);
    EXPECT_EQ(entry.written % 20000000u, 0u) << "two-second resolution";
  }
  // An empty folder gives no handle.
  std::filesystem::remove(d.ModuleDir() / "velmora_english.lng");
  EXPECT_FALSE(d.List(kRoot + kLanguages).valid);
}

void SortedMergedLinks(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const Listing page = Visit(d, s.Http("/site/order.htm"));
  std::vector<U16> links;
  for (const U16& name : page.Names()) {
    if (name != d.SavePageEntry() && name != kAddBookmark) links.push_back(name);
  }
  // Every different link is listed once, in the order of names; of two
  // that differ only in case, the first (href values before src values)
  // keeps its name.
  std::vector<U16> expected{u"A.htm", CaseTwin(u"a.htm"), u"b.htm", u"c.png"};
  std::sort(links.begin(), links.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(links, expected);
  EXPECT_EQ(page.entries.size(), 6u);
}

void SizesFromHead(PluginDriver& d, const TestServer& s) {
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.ZIP .txt\r\n");
  ASSERT_TRUE(d.Load());
  const Listing page = Visit(d, s.Http("/site/index.htm"));
  const auto sizeOf = [&](const char16_t* name) {
    const Entry* entry = page.Find(name);
    return entry ? entry->size : ~uint64_t{0};
  };
  EXPECT_EQ(sizeOf(u"files/archive.zip"), std::filesystem::file_size(SiteDir() / "files" / "archive.zip"));
  EXPECT_EQ(sizeOf(u"files/readme.txt"), std::filesystem::file_size(SiteDir() / "files" / "readme.txt"));
  EXPECT_EQ(sizeOf(u"about.htm"), 100u);
  EXPECT_EQ(sizeOf(d.SavePageEntry().c_str()), 100u);
}

void LongAndOddNames(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const Listing page = Visit(d, s.Http("/site/long.htm"));
  ASSERT_EQ(page.entries.size(), 4u);
  bool sawLong = false;
  for (const Entry& entry : page.entries) {
    if (entry.name.rfind(u"deep/", 0) == 0) {
      sawLong = true;
      EXPECT_EQ(entry.name.size(), MostCutName(kRoot + s.Http("/site/long.htm")))
          << "cut to what the record and the host's path hold, with room for a counter";
    }
  }
  EXPECT_TRUE(sawLong);

  // A page is followed only when its path fits the host's buffer: 259
  // units and the terminator. The host's own paths never pass that, but an
  // address can grow on the way: a short link redirected to a long one.
  const U16 base = s.Http("/echo-path/");
  Visit(d, base);
  const auto redirectFor = [&](size_t pathUnits) {
    return u"/redirect-long/" + U(std::to_string(pathUnits - 1 - base.size() - 4));
  };
  const auto landing = [&](size_t pathUnits) { return base + U16(pathUnits - 1 - base.size() - 4, u'p') + u".htm"; };
  d.ClearRecords();
  const Exec followed = d.Execute(kRoot + base + u"\\" + redirectFor(259));
  EXPECT_EQ(followed.result, kExecSymlink);
  EXPECT_EQ(followed.buffer, kRoot + landing(259));
  EXPECT_EQ(followed.buffer.size(), 259u);
  EXPECT_TRUE(followed.guardIntact);
  EXPECT_TRUE(Messages(d).empty());

  Visit(d, base);
  d.ClearRecords();
  const U16 tooLong = kRoot + base + u"\\" + redirectFor(260);
  const Exec refused = d.Execute(tooLong);
  EXPECT_EQ(refused.result, kExecOk) << "said to the user; nothing more for the host to do";
  EXPECT_EQ(refused.buffer, tooLong) << "the buffer stays as the host wrote it";
  EXPECT_TRUE(refused.guardIntact);
  const std::vector<Request> shown = Messages(d);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"The address is too long for the file manager (259 characters, at most 258): " + landing(260));

  // A link longer than a listing's record is listed cut (its extension
  // kept, room left for a counter), and known by the cut name: copied
  // whole, also when the host cut the path once more.
  const U16 longFiles = s.Http("/site/long-files.htm");
  const U16 longLink = u"/echo-path/" + U16(300, u'a') + u".txt";
  const Listing withLong = Visit(d, longFiles);
  const U16 cut = longLink.substr(0, MostCutName(kRoot + longFiles) - 4) + u".txt";
  ASSERT_NE(withLong.Find(cut), nullptr);
  for (const U16& remote : {kRoot + longFiles + u"\\" + cut, (kRoot + longFiles + u"\\" + cut).substr(0, 259)}) {
    const auto target = d.ScratchDir() / "long.txt";
    EXPECT_EQ(d.GetFile(remote, d.HostPath(target)), kFileOk);
    EXPECT_EQ(ReadBytes(target), Utf8(longLink)) << "the server was asked for the whole link";
    std::filesystem::remove(target);
  }

  // A page that is not valid UTF-8 and declares nothing is windows-1252:
  // one character per byte.
  const Listing bytes = Visit(d, s.Http("/site/bytes.htm"));
  EXPECT_NE(bytes.Find(u"caf\u00c3\u00a9.htm"), nullptr);
  EXPECT_NE(bytes.Find(u"\u00a2\u20ac.htm"), nullptr);
  EXPECT_EQ(bytes.entries.size(), 4u);
}

void HugePage(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const Listing page = Visit(d, s.Http("/links/200000.htm"));
  ASSERT_EQ(page.entries.size(), 200002u);
  EXPECT_EQ(page.entries[2].name.substr(0, 5), u"item-");
  size_t distinct = 0;
  for (size_t i = 1; i < page.entries.size(); ++i) {
    if (page.entries[i].name != page.entries[i - 1].name) ++distinct;
  }
  EXPECT_EQ(distinct, 200001u);
}

}  // namespace

void AddListingScenarios(std::vector<Scenario>& table) {
  table.push_back({"RootRecords", RootRecords, false});
  table.push_back({"SortedMergedLinks", SortedMergedLinks});
  table.push_back({"SizesFromHead", SizesFromHead});
  table.push_back({"LongAndOddNames", LongAndOddNames});
  table.push_back({"HugePage", HugePage});
}

}  // namespace velmora::scenarios
