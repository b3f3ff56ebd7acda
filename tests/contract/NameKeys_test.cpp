#include "frame/NameKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

// What any order by the keys must give: a stable sort of the places by
// NameSortKey, each marked when its key is the one before it.
std::vector<NameKeys::Placed> Expected(const std::vector<Text>& names, const Env& env) {
  std::vector<size_t> places(names.size());
  for (size_t i = 0; i < places.size(); ++i) places[i] = i;
  std::vector<std::string> keys;
  for (const Text& name : names) keys.push_back(env.NameSortKey(name));
  std::stable_sort(places.begin(), places.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<NameKeys::Placed> order;
  for (size_t k = 0; k < places.size(); ++k) {
    order.push_back({places[k], k > 0 && keys[places[k]] == keys[places[k - 1]]});
  }
  return order;
}

std::vector<std::string> Shown(const std::vector<NameKeys::Placed>& order, const std::vector<Text>& names) {
  std::vector<std::string> shown;
  for (const NameKeys::Placed& placed : order) {
    shown.push_back(ToUtf8(names[placed.place]) + "#" + std::to_string(placed.place) + (placed.repeat ? "=" : ""));
  }
  return shown;
}

NameKeys KeysOf(const std::vector<Text>& names, const Env& env) {
  NameKeys keys(env, names.size());
  for (const Text& name : names) keys.Add(name);
  return keys;
}

struct KeysCase {
  const char* name;
  std::vector<Text> names;
  std::vector<std::string> shown;  // name#place, "=" where the key repeats
};
void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

const KeysCase kKeysCases[] = {
    {"none", {}, {}},
    {"an_empty_name_first", {u"b", u"", u"a"}, {"#1", "a#2", "b#0"}},
    {"a_name_before_its_longer_names", {u"abc", u"ab", u"a"}, {"a#2", "ab#1", "abc#0"}},
    {"equal_keys_in_place_order_and_marked", {u"B", u"a", u"b", u"A"}, {"a#1", "A#3=", "B#0", "b#2="}},
};

class NameKeysTable : public ::testing::TestWithParam<KeysCase> {};

TEST_P(NameKeysTable, OrdersByKeyThenPlace) {
  const KeysCase& c = GetParam();
  EXPECT_EQ(Shown(KeysOf(c.names, SystemEnv()).Order(), c.names), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, NameKeysTable, ::testing::ValuesIn(kKeysCases), test::CaseName());

// Sets large enough to be parted many times (the largest by bytes at
// several depths before the quicksort), with long shared beginnings,
// names that differ in case or accents only, and many repeats: the order
// with the parting as it is, with no parting at all and with only a few
// partings before the comparison sort takes over is always the stable one.
TEST(NameKeys, EveryWayEqualsAStableSortByKeys) {
  const Env& env = SystemEnv();
  std::mt19937 random(7);
  const std::vector<Text> pieces = {u"a", u"A", u"b", u"\u00e9", u"\u00c9", u"e", u"-", u".", u"1", u"9", u"z",
                                    u" ", u"\u00df", u"_", u"\u4e2d", u"/docs/section/"};
  for (const size_t count : {13u, 100u, 2000u, 30000u}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<Text> names(count);
      for (Text& name : names) {
        name = round % 2 == 0 ? u"/shared/start/of/every/name/" : u"";
        const int length = static_cast<int>(random() % 6);
        for (int i = 0; i < length; ++i) name += pieces[random() % pieces.size()];
      }
      const NameKeys keys = KeysOf(names, env);
      const std::vector<std::string> expected = Shown(Expected(names, env), names);
      for (const int levels : {-1, 0, 3}) {
        const auto order = levels < 0 ? keys.Order() : keys.OrderWithin(levels);
        ASSERT_EQ(Shown(order, names), expected) << count << " names, round " << round << ", levels " << levels;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
