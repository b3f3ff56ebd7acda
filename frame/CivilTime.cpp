#include "frame/CivilTime.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kSecondsPerDay = 86400;
// The first second after 9999, counted from 1601.
constexpr int64_t kEndSeconds = (DaysFromCivil(10000, 1, 1) + kDaysFrom1601To1970) * kSecondsPerDay;

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<FileTime> CivilTimeToFileTime(const CivilTime& time, int64_t offsetSeconds) {
  if (time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysInMonth(time.year, time.month) || time.hour < 0 || time.hour > 23 ||
      time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 60) {
    return std::nullopt;
  }
  // A day of offset at most: anything larger is no zone.
  if (offsetSeconds <= -kSecondsPerDay || offsetSeconds >= kSecondsPerDay) return std::nullopt;
  const int64_t days = DaysFromCivil(time.year, time.month, time.day) + kDaysFrom1601To1970;
  const int64_t seconds = days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 +
                          std::min(time.second, 59) - offsetSeconds;
  if (seconds < 0 || seconds >= kEndSeconds) return std::nullopt;
  const uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000u;
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

}  // namespace velmora
