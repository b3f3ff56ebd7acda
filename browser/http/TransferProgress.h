// The host's progress reports for one download: the percentage of the
// announced length at each new whole percent, at most about 20 reports a
// second, and a beat now and then while the percentage stands still, so the
// host's Cancel button always gets an answer through. Without a length the
// reports say 0 until the end. A non-zero answer to any report stops the
// transfer with an Error of kind Cancelled: the user's own choice, which
// callers do not show as a failure.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

class TransferProgress {
 public:
  // `report` passes a percentage to the host and returns its answer;
  // `clock` gives monotonic milliseconds.
  using Report = std::function<int32_t(int32_t percent)>;
  using Clock = std::function<int64_t()>;

  explicit TransferProgress(Report report, Clock clock = SteadyMilliseconds);

  // A body of `total` bytes (-1: not announced) starts from zero.
  void Start(int64_t total);
  // `received` bytes of the body are in; may report.
  void Received(int64_t received);
  // The whole body is in: 100, unless that was the last report.
  void Finished();

  static int64_t SteadyMilliseconds();

 private:
  void Send(int32_t percent, int64_t now);

  Report report_;
  Clock clock_;
  int64_t total_ = -1;
  int32_t lastPercent_ = -1;  // -1: nothing reported yet
  int64_t lastTime_ = 0;
};

}  // namespace velmora
