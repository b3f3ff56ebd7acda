// When a transfer counts as stalled: fewer than kStallLeastBytes in any
// window of the stall limit (a minute). A trickle of a few bytes a second
// would otherwise hold a copy, or the listing of a page, for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace velmora {

constexpr int kStallSeconds = 60;
constexpr uint64_t kStallLeastBytes = 1024;

// The stall limit in force. Each program links exactly one definition: the
// shipped modules kStallSeconds (plugin/ShippedLimits.cpp), the test
// programs and the test module one the tests may shorten
// (tests/support/TestLimits.cpp), so a stall is seen in seconds there.
int StallSeconds();

// The stall rule over one exchange, fed with the bytes received so far. The
// wait for the response head counts as a window with no bytes.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(Clock::time_point start, Clock::duration window = std::chrono::seconds(StallSeconds()),
             uint64_t leastBytes = kStallLeastBytes);

  // `total` bytes have arrived by `now` (never fewer than before).
  void Received(uint64_t total, Clock::time_point now);
  // True when the last window up to `now` brought fewer than the least bytes.
  bool Stalled(Clock::time_point now);
  // The moment the rule ends the transfer if nothing more arrives.
  Clock::time_point Deadline() const;

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t total;  // bytes received by `at`
  };
  void Forget(Clock::time_point now);

  Clock::time_point start_;
  Clock::duration window_;
  uint64_t leastBytes_;
  uint64_t total_ = 0;
  // Oldest first; the first one may lie before the window, as the count the
  // window starts from. Samples closer together than a fraction of the
  // window are merged, so a fast body keeps only a few.
  std::deque<Sample> samples_;
  Clock::time_point groupStart_{};  // when the newest sample's group began
};

}  // namespace velmora
