#include "browser/folders/ServerClock.h"

#include <cstdlib>

namespace velmora {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kQuarterHour = 15 * 60;
// A server that rounds its minutes instead of cutting them is a minute off.
constexpr int64_t kMostSlack = 60;

int64_t Ticks(FileTime time) { return static_cast<int64_t>((uint64_t{time.high} << 32) | time.low); }

FileTime FromTicks(int64_t ticks) {
  const uint64_t bits = static_cast<uint64_t>(ticks);
  return FileTime{static_cast<uint32_t>(bits & 0xFFFFFFFFu), static_cast<uint32_t>(bits >> 32)};
}

// Division that rounds towards minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<int64_t> OffsetOfSample(const ClockSample& sample) {
  if (sample.step < 1) return std::nullopt;
  const int64_t shown = FloorDiv(Ticks(sample.shown), kTicksPerSecond);
  const int64_t answered = FloorDiv(Ticks(sample.lastModified), kTicksPerSecond);
  // The answer as the row would print it.
  const int64_t cut = FloorDiv(answered, sample.step) * sample.step;
  const int64_t difference = shown - cut;
  const int64_t rounded = FloorDiv(difference + kQuarterHour / 2, kQuarterHour) * kQuarterHour;
  if (std::llabs(difference - rounded) > kMostSlack) return std::nullopt;
  if (rounded < -kMostWestSeconds || rounded > kMostEastSeconds) return std::nullopt;
  return rounded;
}

FileTime MovedToUtc(FileTime shown, int64_t offset) {
  const int64_t moved = Ticks(shown) - offset * kTicksPerSecond;
  // Within the years 1601 to 9999, as every date of a listing is.
  constexpr int64_t kLatest = 2650467743999999999;
  if (moved < 0 || moved > kLatest) return shown;
  return FromTicks(moved);
}

std::optional<ServerClocks::Known> ServerClocks::Find(const std::string& server) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = known_.find(server);
  if (found == known_.end()) return std::nullopt;
  return found->second;
}

void ServerClocks::Remember(const std::string& server, Known known) {
  std::lock_guard<std::mutex> lock(mutex_);
  known_[server] = known;
}

}  // namespace velmora
