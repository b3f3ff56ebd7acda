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

// Where a transfer tells how far its body is. Throwing from any call (an
// Error of kind Cancelled, mostly) stops the transfer.
class BodyProgress {
 public:
  virtual ~BodyProgress() = default;
  // A body of `total` bytes (-1: not announced) starts from zero.
  virtual void Start(int64_t total) = 0;
  // `received` bytes of the body are in (told again now and then while
  // nothing arrives).
  virtual void Received(int64_t received) = 0;
  // The whole body is in.
  virtual void Finished() = 0;
};

class TransferProgress final : public BodyProgress {
 public:
  // `report` passes a percentage to the host and returns its answer;
  // `clock` gives monotonic milliseconds.
  using Report = std::function<int32_t(int32_t percent)>;
  using Clock = std::function<int64_t()>;

  explicit TransferProgress(Report report, Clock clock = SteadyMilliseconds);

  void Start(int64_t total) override;
  // May report.
  void Received(int64_t received) override;
  // 100, unless that was the last report.
  void Finished() override;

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
