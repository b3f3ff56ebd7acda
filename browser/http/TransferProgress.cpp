#include "browser/http/TransferProgress.h"

#include <chrono>
#include <utility>

#include "frame/Error.h"

namespace velmora {
namespace {

constexpr int64_t kShortestGapMs = 50;    // about 20 reports a second at most
constexpr int64_t kLongestSilenceMs = 500;  // a beat while the percentage stands still

}  // namespace

TransferProgress::TransferProgress(Report report, Clock clock)
    : report_(std::move(report)), clock_(std::move(clock)) {}

int64_t TransferProgress::SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TransferProgress::Start(int64_t total) { total_ = total; }

void TransferProgress::Received(int64_t received) {
  int32_t percent = 0;
  if (total_ > 0) {
    // received * 100 could overflow only past 92 PB; divide first there.
    const int64_t whole = received >= total_ ? 100
                          : received < INT64_MAX / 100 ? received * 100 / total_
                                                       : received / (total_ / 100);
    percent = static_cast<int32_t>(whole > 100 ? 100 : whole);
  }
  const int64_t now = clock_();
  const int64_t gap = now - lastTime_;
  const bool first = lastPercent_ < 0;
  const bool moved = percent != lastPercent_ && gap >= kShortestGapMs;
  if (first || moved || gap >= kLongestSilenceMs) Send(percent, now);
}

void TransferProgress::Finished() {
  if (lastPercent_ != 100) Send(100, clock_());
}

void TransferProgress::Send(int32_t percent, int64_t now) {
  lastPercent_ = percent;
  lastTime_ = now;
  if (report_(percent) != 0) throw Error(ErrorKind::Cancelled, u"The transfer was cancelled.");
}

}  // namespace velmora
