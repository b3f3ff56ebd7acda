#include "frame/PlaceIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Far more texts than the index starts with room for, several of them
// twice: each is found at the place it was first added, repeats are
// refused, texts never added are not found.
TEST(PlaceIndex, FindsEachTextAtItsFirstPlaceAcrossGrowth) {
  std::vector<Text> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back(u"name-" + ToText(i % 3000));
  const auto textAt = [&](size_t i) { return TextView(texts[i]); };
  PlaceIndex<decltype(textAt)> index(textAt);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(index.Add(i), i < 3000) << i;
  EXPECT_EQ(index.Count(), 3000u);
  EXPECT_EQ(index.Find(u"name-0"), 0u);
  EXPECT_EQ(index.Find(u"name-2999"), 2999u);
  EXPECT_EQ(index.Find(u"name-3000"), index.kNone);
  EXPECT_EQ(index.Find(u""), index.kNone);
  EXPECT_EQ(index.Find(u"NAME-1"), index.kNone);  // exact: case counts
}

}  // namespace
}  // namespace velmora
