// The time stamp of listed entries: DOS date and time words (two-second
// resolution), then local time to UTC.
#include "browser/folders/DateStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

// Records the DOS words handed to the conversion.
class RecordingEnv : public testing::ForwardingEnv {
 public:
  FileTime LocalDosTimeToUtc(uint16_t dosDate, uint16_t dosTime) const override {
    date = dosDate;
    time = dosTime;
    return ForwardingEnv::LocalDosTimeToUtc(dosDate, dosTime);
  }
  mutable uint16_t date = 0, time = 0;
};

// Sets the time zone of this process for one test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : tz_(std::in_place, "TZ", tz) { ::tzset(); }
  ~ScopedTimeZone() {
    tz_.reset();  // the old zone back before the C library reads it again
    ::tzset();
  }

 private:
  std::optional<testing_support::ScopedVariable> tz_;
};

uint64_t Ticks(const FileTime& t) { return (uint64_t{t.high} << 32) | t.low; }

// 100 ns ticks since 1601 of a UTC calendar time.
uint64_t UtcTicks(int year, int month, int day, int hour, int minute, int second) {
  tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return (static_cast<uint64_t>(::timegm(&utc)) + 11644473600ULL) * 10000000ULL;
}

TEST(DateStampTest, BuildsDosWords) {
  RecordingEnv env;
  DateTimeToFileTime(env, LocalDateTime{2024, 5, 17, 13, 45, 31, 999});
  EXPECT_EQ(env.date, 17 + 5 * 32 + 44 * 512);
  EXPECT_EQ(env.time, 15 + 45 * 32 + 13 * 2048);
}

TEST(DateStampTest, TwoSecondResolutionWithoutMilliseconds) {
  ScopedTimeZone tz("UTC0");
  const Env& env = SystemEnv();
  const FileTime odd = DateTimeToFileTime(env, LocalDateTime{2024, 5, 17, 13, 45, 31, 999});
  const FileTime even = DateTimeToFileTime(env, LocalDateTime{2024, 5, 17, 13, 45, 30, 0});
  EXPECT_EQ(odd, even);
  EXPECT_EQ(Ticks(even), UtcTicks(2024, 5, 17, 13, 45, 30));
  EXPECT_EQ(Ticks(DateTimeToFileTime(env, LocalDateTime{1980, 1, 1, 0, 0, 0, 0})),
            119600064000000000ULL);
}

TEST(DateStampTest, LocalTimeBecomesUtc) {
  ScopedTimeZone tz("XXX-2");  // two hours east of UTC, no daylight saving
  const FileTime t = DateTimeToFileTime(SystemEnv(), LocalDateTime{2030, 12, 31, 1, 0, 0, 0});
  EXPECT_EQ(Ticks(t), UtcTicks(2030, 12, 30, 23, 0, 0));
}

TEST(DateStampTest, DatesOutsideTheDosRangeAreClamped) {
  ScopedTimeZone tz("UTC0");
  const Env& env = SystemEnv();
  EXPECT_EQ(DateTimeToFileTime(env, LocalDateTime{1979, 12, 31, 23, 59, 59, 0}),
            DateTimeToFileTime(env, LocalDateTime{1980, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(DateTimeToFileTime(env, LocalDateTime{2500, 6, 1, 12, 0, 0, 0}),
            DateTimeToFileTime(env, LocalDateTime{2107, 12, 31, 23, 59, 59, 0}));
  EXPECT_EQ(Ticks(DateTimeToFileTime(env, LocalDateTime{2107, 12, 31, 23, 59, 59, 0})),
            UtcTicks(2107, 12, 31, 23, 59, 58));
}

}  // namespace
}  // namespace velmora
