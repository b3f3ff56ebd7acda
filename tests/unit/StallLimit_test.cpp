// The stall rule: fewer than 1 KiB in any window of the stall limit ends a
// transfer; a steady trickle above that never does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame/StallLimit.h"
#include "tests/support/CaseNames.h"

// Merged samples may move the rule later by a 64th of the window, never earlier.

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

struct Arrival {
  std::chrono::milliseconds at;  // after the start
  uint64_t total;                // bytes received by then
};

struct StallCase {
  std::string name;
  std::vector<Arrival> arrivals;
  std::chrono::milliseconds notYet;   // not stalled here
  std::chrono::milliseconds stalled;  // stalled from here on (the watch's deadline)
};
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

// A trickle of `bytesPerSecond`, one arrival every 250 ms, for `seconds`.
std::vector<Arrival> Trickle(uint64_t bytesPerSecond, int seconds, std::chrono::milliseconds from = 0ms) {
  std::vector<Arrival> arrivals;
  for (int i = 1; i <= seconds * 4; ++i) arrivals.push_back({from + i * 250ms, bytesPerSecond * i / 4});
  return arrivals;
}

std::vector<StallCase> Cases() {
  std::vector<StallCase> cases;
  cases.push_back({"NothingEverArrives", {}, 59999ms, 60000ms});
  cases.push_back({"ThreeBytesASecond", Trickle(3, 50), 59999ms, 60000ms});
  cases.push_back({"OneKiBJustMissing", {{10s, 1023}}, 59999ms, 60000ms});
  // A burst, then silence: a whole window after the burst.
  cases.push_back({"BurstThenSilence", {{5s, 1 << 20}}, 64999ms, 65000ms});
  // 1 KiB exactly is enough for the window it falls in.
  cases.push_back({"ExactlyOneKiB", {{30s, 1024}}, 89999ms, 90000ms});
  // 20 bytes a second (1200 a minute) until 120 s, then nothing: the rule
  // waits until the last 1 KiB is a whole window old.
  std::vector<Arrival> steady = Trickle(20, 120);
  cases.push_back({"SteadyTrickleThenSilence", steady, 119999ms + 60000ms - 51000ms, 180000ms - 51000ms});
  return cases;
}

class StallWatchTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallWatchTest, EndsAWindowWithFewerThanOneKiB) {
  const StallCase& c = GetParam();
  const Clock::time_point start{};
  StallWatch watch(start, 60s, 1024);
  for (const Arrival& a : c.arrivals) {
    ASSERT_FALSE(watch.Stalled(start + a.at)) << "stalled while bytes came, at " << a.at.count() << " ms";
    watch.Received(a.total, start + a.at);
  }
  EXPECT_FALSE(watch.Stalled(start + c.notYet));
  EXPECT_TRUE(watch.Stalled(start + c.stalled + 60s / 64));
  EXPECT_LE(watch.Deadline(), start + c.stalled + 60s / 64) << "at most a grain late";
  EXPECT_GE(watch.Deadline(), start + c.stalled);
}

INSTANTIATE_TEST_SUITE_P(Cases, StallWatchTest, ::testing::ValuesIn(Cases()), test::CaseName());

TEST(StallWatch, ASteadyTrickleAboveTheRuleNeverStalls) {
  const Clock::time_point start{};
  StallWatch watch(start, 60s, 1024);
  for (const Arrival& a : Trickle(18, 600)) {  // 1080 bytes a minute, for ten minutes
    ASSERT_FALSE(watch.Stalled(start + a.at)) << a.at.count() << " ms";
    watch.Received(a.total, start + a.at);
  }
}

TEST(StallWatch, ATrickleBelowTheRuleStallsWhileItLasts) {
  const Clock::time_point start{};
  StallWatch watch(start, 60s, 1024);
  for (const Arrival& a : Trickle(16, 100)) watch.Received(a.total, start + a.at);  // 960 bytes a minute
  EXPECT_TRUE(watch.Stalled(start + 100s));
}

TEST(StallWatch, AFastBodyKeepsFewSamples) {
  // A gigabyte in 64 KiB reads over ten seconds, then it ends a window later.
  const Clock::time_point start{};
  StallWatch watch(start, 60s, 1024);
  uint64_t total = 0;
  for (int i = 1; i <= 16384; ++i) {
    total += 65536;
    watch.Received(total, start + std::chrono::microseconds(i * 610));
  }
  EXPECT_FALSE(watch.Stalled(start + 69s));
  EXPECT_TRUE(watch.Stalled(start + 71s));
}

}  // namespace
}  // namespace velmora
