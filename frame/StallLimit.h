// How long a transfer may wait for its next byte before it counts as
// stalled. Builds made for the test run let the tests shorten it through
// VELMORA_TEST_STALL_SECONDS, so a stalled body is seen in seconds; release
// builds always wait the full minute.
#pragma once

#include <cstdlib>

namespace velmora {

constexpr int kStallSeconds = 60;

inline int StallSeconds() {
#ifdef VELMORA_TEST_BUILD
  if (const char* value = std::getenv("VELMORA_TEST_STALL_SECONDS")) {
    const int seconds = std::atoi(value);
    if (seconds > 0 && seconds < kStallSeconds) return seconds;
  }
#endif
  return kStallSeconds;
}

}  // namespace velmora
