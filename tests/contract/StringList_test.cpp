#include "frame/StringList.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace {

std::vector<Text> Sequential(const std::vector<Text>& existing, const std::vector<Text>& added) {
  SortedStringList list(SystemEnv());
  for (const Text& name : existing) list.Add(name);
  for (const Text& name : added) list.Add(name);
  return list.Items();
}

std::vector<Text> Bulk(const std::vector<Text>& existing, const std::vector<Text>& added) {
  SortedStringList list(SystemEnv());
  for (const Text& name : existing) list.Add(name);
  list.AddAll(added);
  return list.Items();
}

TEST(SortedStringList, KeepsTheFirstOfNamesThatDifferInCaseOnly) {
  SortedStringList list(SystemEnv());
  EXPECT_TRUE(list.Add(u"b.htm"));
  EXPECT_TRUE(list.Add(u"A.htm"));
  EXPECT_FALSE(list.Add(u"a.htm"));
  list.AddAll({u"B.HTM", u"c.png", u"C.PNG"});
  EXPECT_EQ(list.Items(), (std::vector<Text>{u"A.htm", u"b.htm", u"c.png"}));
  EXPECT_EQ(list.IndexOf(u"B.htm"), 1);
  EXPECT_TRUE(list.Remove(u"a.HTM"));
  EXPECT_EQ(list.IndexOf(u"A.htm"), -1);
}

// Adding many names at once must give exactly what adding them one by one
// gives: the same order, and the same survivor of every group of equal
// names, whether it was in the list before or came first among the new.
TEST(SortedStringList, AddAllEqualsOneAddPerName) {
  std::mt19937 random(7);
  const std::vector<Text> pieces = {u"a", u"A", u"b", u"B", u"\u00e9", u"\u00c9", u"e", u"-",
                                    u".", u"[", u"1", u"z", u"Z", u" ", u"\u00df", u"/"};
  const auto name = [&] {
    Text text;
    const int length = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<Text> existing(random() % 4), added(random() % 40);
    for (Text& text : existing) text = name();
    for (Text& text : added) text = name();
    ASSERT_EQ(Bulk(existing, added), Sequential(existing, added)) << "round " << round;
  }
}

}  // namespace
}  // namespace velmora
