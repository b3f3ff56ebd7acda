// Going back through the pages visited in this session.
#include "browser/folders/ObjectHistory.h"

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

struct GoBackCase {
  const char* name;
  std::vector<Text> before;
  Text result;
  std::vector<Text> after;
};
void PrintTo(const GoBackCase& c, std::ostream* out) { *out << c.name; }

class GoBackTest : public ::testing::TestWithParam<GoBackCase> {};

TEST_P(GoBackTest, AnswersByTheNumberOfPages) {
  THistory history;
  for (const Text& url : GetParam().before) history.Push(url);
  EXPECT_EQ(history.GoBack(), GetParam().result);
  EXPECT_EQ(history.Items(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoBackTest,
    ::testing::Values(GoBackCase{"NoPage", {}, u"\\", {}},
                      GoBackCase{"OnePage", {u"A"}, u"", {u"A"}},
                      GoBackCase{"TwoPages", {u"A", u"B"}, u"\\A", {u"A"}},
                      GoBackCase{"ThreePages", {u"A", u"B", u"C"}, u"\\B", {u"A", u"B"}},
                      // Duplicates are separate visits.
                      GoBackCase{"SamePageTwice", {u"A", u"A"}, u"\\A", {u"A"}}),
    test::CaseName());

TEST(HistoryTest, RepeatedGoBackWalksDownToTheFirstPage) {
  THistory history;
  for (const char16_t* url : {u"http://a/", u"http://b/", u"http://c/"}) history.Push(url);
  EXPECT_EQ(history.GoBack(), u"\\http://b/");
  EXPECT_EQ(history.GoBack(), u"\\http://a/");
  EXPECT_EQ(history.GoBack(), u"");
  EXPECT_EQ(history.GoBack(), u"");
  EXPECT_EQ(history.Count(), 1u);
}

}  // namespace
}  // namespace velmora
