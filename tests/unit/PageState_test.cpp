#include "browser/folders/PageState.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Clock = TPageState::Clock;
using std::chrono::milliseconds;

TPageState::Page PageOf(const char* body) {
  auto page = std::make_shared<FetchedPage>();
  page->body = body;
  page->text = FromUtf8(body);
  return page;
}

class PageStateTest : public ::testing::Test {
 protected:
  // A listing as the plugin runs it: a kept page, or the one "fetched" now.
  TPageState::Page List(const Text& path, const TPageState::Page& fetched, milliseconds at = milliseconds(0)) {
    TPageState::Page page = state.KeptPageFor(path, start + at);
    fetchedNow = !page;
    if (!page) page = fetched;
    state.Listed(path, page, start + at);
    state.WalkEnded(start + at);
    return page;
  }

  TPageState state;
  Clock::time_point start = Clock::now();
  bool fetchedNow = false;
};

TEST_F(PageStateTest, CommandPageOnlyForTheAnsweredPath) {
  const auto a = PageOf("a"), b = PageOf("b");
  List(u"\\a", a);
  EXPECT_TRUE(fetchedNow);
  state.CommandStarted();
  state.CommandAnswered(u"\\b", b);
  // The host lists the folder on screen again first: its own page, kept.
  EXPECT_EQ(List(u"\\a", nullptr, milliseconds(5000)), a);
  EXPECT_FALSE(fetchedNow);
  EXPECT_EQ(state.LastPage().body, "a");
  // Then the followed path: the page the command fetched.
  EXPECT_EQ(List(u"\\b", nullptr, milliseconds(5000)), b);
  EXPECT_FALSE(fetchedNow);
  EXPECT_FALSE(state.RightAfterCommand());
  EXPECT_EQ(state.LastPath(), u"\\b");
}

TEST_F(PageStateTest, RefreshFetchesButASecondReadingDoesNot) {
  const auto a1 = PageOf("a1"), a2 = PageOf("a2"), a3 = PageOf("a3");
  List(u"\\a", a1);
  // The user refreshes later: fetched again.
  EXPECT_EQ(List(u"\\a", a2, milliseconds(2500)), a2);
  EXPECT_TRUE(fetchedNow);
  // The host reads the folder twice in a row: once is enough.
  EXPECT_EQ(List(u"\\a", a3, milliseconds(3000)), a2);
  EXPECT_FALSE(fetchedNow);
  // Another call between: a refresh again.
  state.OtherCall();
  EXPECT_EQ(List(u"\\a", a3, milliseconds(3100)), a3);
  EXPECT_TRUE(fetchedNow);
  // Another folder between: a refresh again.
  state.ListedOther(u"\\");
  List(u"\\a", PageOf("a4"), milliseconds(3200));
  EXPECT_TRUE(fetchedNow);
}

TEST_F(PageStateTest, AnsweredPathWithoutPageIsFetched) {
  List(u"\\a", PageOf("a"));
  state.CommandStarted();
  state.CommandAnswered(u"\\a", nullptr);  // a typed command: read anew
  List(u"\\a", PageOf("a2"));
  EXPECT_TRUE(fetchedNow);
}

TEST_F(PageStateTest, CommandWithoutAnswerEndsWithTheFirstListing) {
  const auto a = PageOf("a");
  List(u"\\a", a);
  state.CommandStarted();  // a file link: the host copies it itself
  EXPECT_TRUE(state.RightAfterCommand());
  EXPECT_EQ(List(u"\\a", PageOf("x"), milliseconds(9000)), a);
  EXPECT_FALSE(state.RightAfterCommand());
  List(u"\\a", PageOf("a2"), milliseconds(20000));
  EXPECT_TRUE(fetchedNow);
}

TEST_F(PageStateTest, KeepsTheLastFewPages) {
  for (int i = 0; i < 6; ++i) List(u"\\p" + ToText(i), PageOf("p"));
  state.CommandStarted();
  state.CommandAnswered(u"\\new", PageOf("new"));
  List(u"\\p5", nullptr);
  EXPECT_FALSE(fetchedNow);
  state.CommandStarted();
  state.CommandAnswered(u"\\new", PageOf("new"));
  List(u"\\p2", nullptr);
  EXPECT_FALSE(fetchedNow);
  state.CommandStarted();
  state.CommandAnswered(u"\\new", PageOf("new"));
  List(u"\\p0", PageOf("p0"));
  EXPECT_TRUE(fetchedNow) << "let go: more than " << TPageState::kMostKept << " pages";
}

TEST_F(PageStateTest, LastPageIsEmptyOutsidePages) {
  List(u"\\a", PageOf("a"));
  state.ListedOther(u"\\");
  EXPECT_TRUE(state.LastPage().body.empty());
}

}  // namespace
}  // namespace velmora
