#include "browser/http/TransferProgress.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ErrorText.h"

namespace velmora {
namespace {

using testing_support::ErrorKindOf;

struct Recorder {
  int64_t now = 0;
  std::vector<int32_t> reports;
  int32_t answer = 0;
  TransferProgress progress{[this](int32_t p) {
                              reports.push_back(p);
                              return answer;
                            },
                            [this] { return now; }};
};

TEST(TransferProgressTest, ReportsEachNewWholePercentAtMostTwentyTimesASecond) {
  Recorder r;
  r.progress.Start(1000);
  for (int64_t got = 10; got <= 1000; got += 10) {
    r.now += 100;  // one percent every 100 ms: every one is reported
    r.progress.Received(got);
  }
  r.progress.Finished();
  ASSERT_EQ(r.reports.size(), 100u);
  EXPECT_EQ(r.reports.front(), 1);
  EXPECT_EQ(r.reports.back(), 100) << "no second report of 100 at the end";

  Recorder fast;
  fast.progress.Start(1000);
  for (int64_t got = 10; got <= 1000; got += 10) {
    fast.now += 5;  // 100 percent in half a second
    fast.progress.Received(got);
  }
  fast.progress.Finished();
  EXPECT_LE(fast.reports.size(), 12u);
  EXPECT_EQ(fast.reports.back(), 100);
}

TEST(TransferProgressTest, WithoutLengthZeroWhileArrivingAndHundredAtTheEnd) {
  Recorder r;
  r.progress.Start(-1);
  for (int i = 1; i <= 20; ++i) {
    r.now += 200;
    r.progress.Received(i * 1000);
  }
  r.progress.Finished();
  ASSERT_GE(r.reports.size(), 3u);
  for (size_t i = 0; i + 1 < r.reports.size(); ++i) EXPECT_EQ(r.reports[i], 0);
  EXPECT_EQ(r.reports.back(), 100);
}

TEST(TransferProgressTest, BeatsWhileThePercentageStandsStill) {
  Recorder r;
  r.progress.Start(int64_t{1} << 40);  // a percent takes ages
  for (int i = 1; i <= 10; ++i) {
    r.now += 300;
    r.progress.Received(i);
  }
  EXPECT_GE(r.reports.size(), 5u) << "the host's Cancel must get through";
}

TEST(TransferProgressTest, NonZeroAnswerCancels) {
  Recorder r;
  r.answer = 1;
  r.progress.Start(100);
  EXPECT_EQ(ErrorKindOf([&] { r.progress.Received(1); }), ErrorKind::Cancelled);
  Recorder end;
  end.answer = 1;
  end.progress.Start(0);
  EXPECT_EQ(ErrorKindOf([&] { end.progress.Finished(); }), ErrorKind::Cancelled);
}

TEST(TransferProgressTest, HugeSizesDoNotOverflow) {
  Recorder r;
  const int64_t total = int64_t{5} << 30;
  r.progress.Start(total);
  r.progress.Received(total / 2);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0], 50);
}

}  // namespace
}  // namespace velmora
