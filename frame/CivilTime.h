// Calendar dates and times of day (proleptic Gregorian, no zone) as file
// times: the arithmetic every reader of dates shares.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/Env.h"

namespace velmora {

struct CivilTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's length
  int hour = 0;
  int minute = 0;
  int second = 0;  // 60 (a leap second) counts as 59
};

bool IsLeapYear(int64_t year);
// 0 for a month outside 1 to 12.
int DaysInMonth(int64_t year, int month);
// Days from 1970-01-01 to a date; the date's fields are not checked.
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The file time of a civil time that lies `offsetSeconds` ahead of UTC
// (east positive: "+02:00" is 7200). Empty when a field is out of its range
// or when the UTC result falls outside the years 1601 to 9999.
std::optional<FileTime> CivilTimeToFileTime(const CivilTime& time, int64_t offsetSeconds = 0);

}  // namespace velmora
