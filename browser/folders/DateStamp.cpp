#include "browser/folders/DateStamp.h"

namespace velmora {

FileTime DateTimeToFileTime(const Env& env, const LocalDateTime& local) {
  // A DOS date holds the years 1980 to 2107 only; times outside that range
  // are clamped to its first or last representable moment.
  LocalDateTime t = local;
  if (t.year < 1980) {
    t = LocalDateTime{1980, 1, 1, 0, 0, 0, 0};
  } else if (t.year > 2107) {
    t = LocalDateTime{2107, 12, 31, 23, 59, 58, 0};
  }
  // Seconds are stored halved, so the stamp has a two-second resolution;
  // milliseconds are dropped.
  const auto dosDate = static_cast<uint16_t>(t.day + t.month * 32 + (t.year - 1980) * 512);
  const auto dosTime = static_cast<uint16_t>(t.second / 2 + t.minute * 32 + t.hour * 2048);
  return env.LocalDosTimeToUtc(dosDate, dosTime);
}

}  // namespace velmora
