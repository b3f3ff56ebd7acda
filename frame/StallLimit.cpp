#include "frame/StallLimit.h"

namespace velmora {

namespace {
// Samples within this share of the window are merged into one, dated at
// the last of them: bytes move to a later moment, which can only make the
// rule fire later, by at most that share of the window.
constexpr int kGrainsPerWindow = 64;
}  // namespace

StallWatch::StallWatch(Clock::time_point start, Clock::duration window, uint64_t leastBytes)
    : start_(start), window_(window), leastBytes_(leastBytes) {
  samples_.push_back({start, 0});
}

void StallWatch::Received(uint64_t total, Clock::time_point now) {
  if (total <= total_) return;
  total_ = total;
  if (samples_.size() > 1 && now - groupStart_ < window_ / kGrainsPerWindow) {
    samples_.back() = {now, total};
  } else {
    samples_.push_back({now, total});
    groupStart_ = now;
  }
  Forget(now);
}

void StallWatch::Forget(Clock::time_point now) {
  // Keep the newest sample at or before the window's start: the count the
  // window is measured from.
  const Clock::time_point windowStart = now - window_;
  while (samples_.size() > 1 && samples_[1].at <= windowStart) samples_.pop_front();
}

bool StallWatch::Stalled(Clock::time_point now) {
  if (now - start_ < window_) return false;
  Forget(now);
  const uint64_t before = samples_.front().at <= now - window_ ? samples_.front().total : 0;
  return total_ - before < leastBytes_;
}

StallWatch::Clock::time_point StallWatch::Deadline() const {
  // The rule fires once the window no longer reaches back to a sample after
  // which fewer than the least bytes have come: the first sample whose count
  // leaves less than that to the total, one window later.
  Clock::time_point at = start_ + window_;
  for (const Sample& sample : samples_) {
    if (total_ - sample.total < leastBytes_) {
      if (sample.at + window_ > at) at = sample.at + window_;
      break;
    }
  }
  return at;
}

}  // namespace velmora
