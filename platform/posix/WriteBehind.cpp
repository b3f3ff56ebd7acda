#include "platform/posix/WriteBehind.h"

#include <fcntl.h>

namespace velmora {

void WriteBehind::Wrote(int fd, size_t size) {
  written_ += size;
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  while (written_ - started_ >= kStretch) {
    // Failures are ignored: this only starts early what the final fsync
    // does anyway, and that one reports every error.
    ::sync_file_range(fd, static_cast<off64_t>(started_), static_cast<off64_t>(kStretch), SYNC_FILE_RANGE_WRITE);
    started_ += kStretch;
    // The writer waits for the oldest stretch still on its way once more
    // are queued: dirty pages stay a few stretches when the disk is slower
    // than the network, instead of the whole file.
    const uint64_t lag = kStretch * kStretchesInFlight;
    if (started_ > lag) {
      ::sync_file_range(fd, static_cast<off64_t>(started_ - lag - kStretch), static_cast<off64_t>(kStretch),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
  }
#else
  (void)fd;
#endif
}

}  // namespace velmora
