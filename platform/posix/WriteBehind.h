// Write-back of a file being written, started while the writing goes on:
// the disk works alongside the network, so the fsync that makes a download
// durable finds little left to write instead of the whole file.
//
// Starting write-back is not free: the file system allocates the blocks
// and builds the disk's requests in the caller's thread. A thread of its
// own does that, so the thread that receives the body only copies bytes
// into the page cache; a fast download spends its one core on the network.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmora {

class WriteBehind {
 public:
  // Stretches handed to the disk at a time, and how many may be on their
  // way before the oldest is waited for.
  static constexpr uint64_t kStretch = uint64_t{8} << 20;
  static constexpr uint64_t kStretchesInFlight = 4;

  // `fd` stays open until Stop() has returned.
  explicit WriteBehind(int fd) : fd_(fd) {}
  ~WriteBehind() { Stop(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // `size` more bytes were written at the end of the file. Waits while
  // more than kMostUnwritten of them are not yet on the disk: dirty pages
  // stay a few stretches when the disk is slower than the network, not the
  // whole file.
  void Wrote(size_t size);

  // Ends the write-back of stretches not yet started; what is on its way
  // goes on. The final fsync writes whatever is left.
  void Stop();

 private:
  // Four stretches more than are on their way: the writer waits for the
  // disk, never for the thread's own turn (starting a stretch takes about
  // a millisecond) nor for a moment's hiccup of the disk.
  static constexpr uint64_t kMostUnwritten = kStretch * (kStretchesInFlight + 4);

  void Run();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable work_;      // a whole stretch waits, or the end
  std::condition_variable progress_;  // a stretch reached the disk, or the end
  uint64_t written_ = 0;  // bytes written so far
  uint64_t started_ = 0;  // write-back started for [0, started_)
  uint64_t done_ = 0;     // and finished for [0, done_)
  bool stopping_ = false;
  std::thread thread_;  // from the first whole stretch on
};

}  // namespace velmora
