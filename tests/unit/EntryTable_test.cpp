#include "browser/folders/EntryTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

EntryRow Row(Text name, Text link, EntryKind kind = EntryKind::kLink) {
  EntryRow row;
  row.listed.name = std::move(name);
  row.link = std::move(link);
  row.kind = kind;
  return row;
}

TEST(EntryTable, FindsEachRowByItsExactName) {
  std::vector<EntryRow> rows;
  rows.push_back(Row(u"README", u"README"));
  rows.push_back(Row(u"readme", u"docs/../readme"));
  const EntryTable table(u"http://h/pub/index.htm", "UTF-8", std::move(rows));
  ASSERT_NE(table.Find(u"README"), nullptr);
  EXPECT_EQ(table.UrlOf(*table.Find(u"README")), u"http://h/pub/README");
  ASSERT_NE(table.Find(u"readme"), nullptr);
  EXPECT_EQ(table.UrlOf(*table.Find(u"readme")), u"http://h/pub/readme");
  EXPECT_EQ(table.Find(u"Readme"), nullptr);
  EXPECT_EQ(table.Find(u"READM"), nullptr);
}

// A row's address is its link resolved against the page, unless the row
// keeps its own (a bucket's key stays as it is); the page's own entries and
// the loading ones have none.
TEST(EntryTable, GivesEachRowItsAddress) {
  std::vector<EntryRow> rows;
  rows.push_back(Row(u"a", u"../a.zip"));
  rows.push_back(Row(u"sub", u"sub/", EntryKind::kFolder));
  EntryRow key = Row(u"b", u"http://s3.test/bucket/x/../b");
  key.keptUrl = key.link;
  rows.push_back(std::move(key));
  rows.push_back(Row(u"[Add to bookmark]", Text(), EntryKind::kFixed));
  rows.push_back(Row(u"[Loading 35%]", Text(), EntryKind::kLoading));
  const EntryTable table(u"http://h/pub/docs/", "UTF-8", std::move(rows));
  const std::pair<TextView, TextView> kExpected[] = {
      {u"a", u"http://h/pub/a.zip"},
      {u"sub", u"http://h/pub/docs/sub/"},
      {u"b", u"http://s3.test/bucket/x/../b"},
      {u"[Add to bookmark]", u""},
      {u"[Loading 35%]", u""},
  };
  for (const auto& [name, url] : kExpected) {
    ASSERT_NE(table.Find(name), nullptr) << ToUtf8(name);
    EXPECT_EQ(table.UrlOf(*table.Find(name)), url) << ToUtf8(name);
  }
}

// A table of about `mebibytes` MiB.
EntryTables::Table TableOf(size_t mebibytes) {
  std::vector<EntryRow> rows;
  rows.push_back(Row(u"big", Text(mebibytes << 19, u'x')));
  return std::make_shared<const EntryTable>(u"http://h/", "UTF-8", std::move(rows));
}

TEST(EntryTables, LetGoTheLeastRecentlyUsedByTheMemoryTheyHold) {
  EntryTables tables;
  const size_t each = 8;
  // One table fewer than fit whole, so the next one is one too many.
  const size_t fit = (EntryTables::kMostBytes >> 20) / each - 1;
  for (size_t i = 0; i < fit; ++i) tables.Keep(u"\\f" + ToText(static_cast<long long>(i)), TableOf(each));
  // All are there; the first is used again, so the second is the oldest.
  ASSERT_NE(tables.Find(u"\\f0"), nullptr);
  tables.Keep(u"\\more", TableOf(each));
  EXPECT_NE(tables.Find(u"\\f0"), nullptr);
  EXPECT_EQ(tables.Find(u"\\f1"), nullptr);
  EXPECT_NE(tables.Find(u"\\f2"), nullptr);
  EXPECT_NE(tables.Find(u"\\more"), nullptr);
  // Many small tables are never let go for their number.
  EntryTables small;
  for (int i = 0; i < 50000; ++i) small.Keep(u"\\s" + ToText(i), TableOf(0));
  EXPECT_NE(small.Find(u"\\s0"), nullptr);
}

TEST(EntryTables, TheNewestStaysWhateverItsSize) {
  EntryTables tables;
  tables.Keep(u"\\small", TableOf(1));
  tables.Keep(u"\\huge", TableOf((EntryTables::kMostBytes >> 20) + 8));
  EXPECT_NE(tables.Find(u"\\huge"), nullptr);
  EXPECT_EQ(tables.Find(u"\\small"), nullptr);
}

TEST(EntryTables, ListingAFolderAgainReplacesItsTable) {
  EntryTables tables;
  tables.Keep(u"\\f", TableOf(0));
  const auto newer = TableOf(0);
  tables.Keep(u"\\f", newer);
  EXPECT_EQ(tables.Find(u"\\f"), newer);
}

}  // namespace
}  // namespace velmora
