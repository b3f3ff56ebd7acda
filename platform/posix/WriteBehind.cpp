/*
 * Counts the bytes a writer reports while a single background thread pushes whole stretches to
 * disk behind it. The two sides share the counters and the stop flag under one mutex, each waking
 * the other through its own condition. Without sync_file_range, reporting bytes does nothing.
 */
#include "platform/posix/WriteBehind.h"

#include <fcntl.h>

#include <system_error>

namespace velmora {

#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)

void WriteBehind::Wrote(size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  written_ += size;
  if (written_ - started_ < kStretch) return;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&WriteBehind::Run, this);
    } catch (const std::system_error&) {
      stopping_ = true;  // no thread to spare: the final fsync writes it all
      return;
    }
  }
  work_.notify_one();
  progress_.wait(lock, [this] { return stopping_ || written_ - done_ <= kMostUnwritten; });
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || written_ - started_ >= kStretch; });
    if (stopping_) return;
    const uint64_t start = started_;
    started_ += kStretch;
    // Unlocked so Wrote can keep counting during the call; only this thread moves started_ and
    // done_.
    lock.unlock();
    // Failures are ignored: this only starts early what the final fsync
    // does anyway, and that one reports every error.
    ::sync_file_range(fd_, static_cast<off64_t>(start), static_cast<off64_t>(kStretch), SYNC_FILE_RANGE_WRITE);
    lock.lock();
    // With 8 MiB stretches, the fifth start makes 40 - 0 exceed 32, so [0, 8 MiB) is waited for.
    if (stopping_ || started_ - done_ <= kStretch * kStretchesInFlight) continue;
    const uint64_t oldest = done_;
    lock.unlock();
    ::sync_file_range(fd_, static_cast<off64_t>(oldest), static_cast<off64_t>(kStretch),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    lock.lock();
    done_ += kStretch;
    progress_.notify_one();
  }
}

#else

void WriteBehind::Wrote(size_t) {}

#endif

void WriteBehind::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  progress_.notify_one();
  // Joined outside the lock, which Run needs to see stopping_; a repeated Stop finds nothing to
  // join.
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmora
