#include "browser/folders/NameOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

// The rows' names, each row also tagged with its place in the page: the
// order of rows with equal keys shows in the tags.
std::vector<EntryRow> RowsNamed(const std::vector<Text>& names) {
  std::vector<EntryRow> rows;
  for (size_t i = 0; i < names.size(); ++i) {
    EntryRow row;
    row.listed.name = names[i];
    row.link = ToText(static_cast<long long>(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> Shown(const std::vector<EntryRow>& rows) {
  std::vector<std::string> shown;
  for (const EntryRow& row : rows) shown.push_back(ToUtf8(row.listed.name) + "#" + ToUtf8(row.link));
  return shown;
}

struct OrderCase {
  const char* name;
  std::vector<Text> page;
  std::vector<std::string> shown;  // name#place in the page
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

std::vector<Text> Descending(int count) {
  std::vector<Text> names;
  for (int i = count; i > 0; --i) names.push_back(u"n" + Text(i < 10 ? u"0" : u"") + ToText(i));
  return names;
}

std::vector<std::string> AscendingShown(int count) {
  std::vector<std::string> shown;
  for (int i = 1; i <= count; ++i) {
    shown.push_back("n" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "#" + std::to_string(count - i));
  }
  return shown;
}

const OrderCase kOrderCases[] = {
    {"in_order", {u"a", u"B", u"c"}, {"a#0", "B#1", "c#2"}},
    {"rows_of_its_own_before_an_ordered_tail",
     {u"m", u"d", u"a", u"b", u"c", u"e", u"n"},
     {"a#2", "b#3", "c#4", "d#1", "e#5", "m#0", "n#6"}},
    // Equal keys keep the page's order, between the placed rows and the
    // tail and inside the tail, whichever way the case differs.
    {"placed_row_equal_to_a_tail_row", {u"B", u"a", u"b", u"c"}, {"a#1", "B#0", "b#2", "c#3"}},
    {"equal_names_in_the_tail_capital_first", {u"c", u"A", u"a", u"b"}, {"A#1", "a#2", "b#3", "c#0"}},
    {"equal_names_in_the_tail_small_first", {u"a", u"A", u"b"}, {"a#0", "A#1", "b#2"}},
    {"placed_row_after_every_tail_row", {u"z", u"a", u"b"}, {"a#1", "b#2", "z#0"}},
    {"out_of_order_in_the_middle", {u"a", u"c", u"b", u"d"}, {"a#0", "b#2", "c#1", "d#3"}},
    {"no_order_at_all", Descending(20), AscendingShown(20)},
    {"one_row", {u"x"}, {"x#0"}},
};

class NameOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrderTest, ShowsRowsInTheLocalesOrder) {
  const OrderCase& c = GetParam();
  std::vector<EntryRow> rows = RowsNamed(c.page);
  SortByName(rows, SystemEnv());
  EXPECT_EQ(Shown(rows), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, NameOrderTest, ::testing::ValuesIn(kOrderCases), test::CaseName());

// Whatever the page's order, rows come out as a stable sort by their sort
// keys puts them: pages in order behind a few rows, with names that differ
// in case or accents only, and pages in no order.
TEST(NameOrder, EqualsAStableSortByKeys) {
  const Env& env = SystemEnv();
  std::mt19937 random(11);
  const std::vector<Text> pieces = {u"a", u"A", u"b", u"B", u"\u00e9", u"\u00c9", u"e", u"-",
                                    u".", u"[", u"1", u"z", u"Z", u" ", u"\u00df", u"_"};
  const auto name = [&] {
    Text text;
    const int length = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  const auto byKeys = [&](std::vector<Text> names) {
    std::stable_sort(names.begin(), names.end(),
                     [&](const Text& a, const Text& b) { return env.NameSortKey(a) < env.NameSortKey(b); });
    return names;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<Text> names(1 + random() % 60);
    for (Text& text : names) text = name();
    // Most rounds: a tail in order behind up to 20 rows in none.
    if (round % 4 != 0) {
      const size_t front = std::min<size_t>(random() % 21, names.size());
      const std::vector<Text> tail = byKeys(std::vector<Text>(names.begin() + front, names.end()));
      std::copy(tail.begin(), tail.end(), names.begin() + front);
    }
    std::vector<EntryRow> rows = RowsNamed(names);
    SortByName(rows, env);
    std::vector<EntryRow> expected = RowsNamed(names);
    std::stable_sort(expected.begin(), expected.end(), [&](const EntryRow& a, const EntryRow& b) {
      return env.NameSortKey(a.listed.name) < env.NameSortKey(b.listed.name);
    });
    ASSERT_EQ(Shown(rows), Shown(expected)) << "round " << round;
  }
}

}  // namespace
}  // namespace velmora
