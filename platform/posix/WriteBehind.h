// Write-back of a file being written, started while the writing goes on:
// the disk works alongside the network, so the fsync that makes a download
// durable finds little left to write instead of the whole file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class WriteBehind {
 public:
  // Stretches handed to the disk at a time, and how many may be on their
  // way before the writer waits for the oldest.
  static constexpr uint64_t kStretch = uint64_t{8} << 20;
  static constexpr uint64_t kStretchesInFlight = 4;

  // `size` more bytes were written at the end of `fd`.
  void Wrote(int fd, size_t size);

 private:
  uint64_t written_ = 0;  // bytes written so far
  uint64_t started_ = 0;  // write-back started for [0, started_)
};

}  // namespace velmora
