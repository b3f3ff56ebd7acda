// The size and date columns of directory listings, one column text at a time.
#include "browser/page/ListingValues.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <ostream>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

using test::CaseName;

uint64_t Ticks(const FileTime& t) { return (uint64_t{t.high} << 32) | t.low; }

// 100 ns ticks since 1601 of a UTC calendar time, by the C library.
uint64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return static_cast<uint64_t>(::timegm(&utc) + 11644473600LL) * 10000000ULL;
}

// --- Sizes -------------------------------------------------------------------

enum class SizeKind { kNone, kDash, kBytes, kTooLarge };

struct SizeCase {
  const char* name;
  const char16_t* text;
  SizeKind kind;
  int64_t bytes;
  bool exact;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class ShownSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ShownSizeTest, Reads) {
  const SizeCase& c = GetParam();
  const std::optional<ShownSize> size = ReadShownSize(c.text);
  if (c.kind == SizeKind::kNone) {
    EXPECT_FALSE(size) << "read as a size";
    return;
  }
  ASSERT_TRUE(size) << "not read as a size";
  EXPECT_EQ(size->dash, c.kind == SizeKind::kDash);
  if (c.kind == SizeKind::kBytes) {
    ASSERT_TRUE(size->bytes);
    EXPECT_EQ(*size->bytes, c.bytes);
    EXPECT_EQ(size->exact, c.exact);
  } else {
    EXPECT_FALSE(size->bytes) << *size->bytes;
  }
}

const SizeCase kSizes[] = {
    {"PlainCount", u"1024", SizeKind::kBytes, 1024, true},
    {"ApacheSmallPadded", u"  1 ", SizeKind::kBytes, 1, true},
    {"Zero", u"0", SizeKind::kBytes, 0, true},
    {"CountWithB", u"1023 B", SizeKind::kBytes, 1023, true},
    {"CountInBytes", u"1234 bytes", SizeKind::kBytes, 1234, true},
    {"ApacheKilo", u"1.2K", SizeKind::kBytes, 1229, false},
    {"ApacheGiga", u"5.0G", SizeKind::kBytes, 5368709120, false},
    {"NginxRoundedKilo", u"977K", SizeKind::kBytes, 1000448, false},
    {"LighttpdTenth", u"0.1K", SizeKind::kBytes, 102, false},
    {"LighttpdZero", u"0.0K", SizeKind::kBytes, 0, false},
    {"LighttpdLarge", u"976.5K", SizeKind::kBytes, 999936, false},
    {"LowerCaseKilo", u"12k", SizeKind::kBytes, 12288, false},
    {"BinaryPrefix", u"1.5 KiB", SizeKind::kBytes, 1536, false},
    {"BinaryPrefixMega", u"977 MiB", SizeKind::kBytes, 1024458752, false},
    {"SiKilo", u"1.2 kB", SizeKind::kBytes, 1200, false},
    {"SiMega", u"4.5 MB", SizeKind::kBytes, 4500000, false},
    {"NoBreakSpaces", u"\u00a012K\u00a0", SizeKind::kBytes, 12288, false},
    {"LargestExact", u"9223372036854775807", SizeKind::kBytes, 9223372036854775807, true},
    {"Exa", u"7E", SizeKind::kBytes, 8070450532247928832, false},
    {"PastInt64Exact", u"9223372036854775808", SizeKind::kTooLarge, 0, false},
    {"TenToTheThirty", u"1000000000000000000000000000000", SizeKind::kTooLarge, 0, false},
    {"PastInt64Rounded", u"8E", SizeKind::kTooLarge, 0, false},
    {"HugeRounded", u"99999999999999999999999.5G", SizeKind::kTooLarge, 0, false},
    {"Dash", u"  - ", SizeKind::kDash, 0, false},
    {"EmDash", u"\u2014", SizeKind::kDash, 0, false},
    {"EnDash", u"\u2013", SizeKind::kDash, 0, false},
    {"IisFolder", u"  <dir> ", SizeKind::kDash, 0, false},
    {"IisFolderInCapitals", u"<DIR>", SizeKind::kDash, 0, false},
    {"IisFolderAndMore", u"<dir>x", SizeKind::kNone, 0, false},
    {"NodeBytes", u"700B", SizeKind::kBytes, 700, true},
    {"NodeKilo", u"976.6k", SizeKind::kBytes, 1000038, false},
    {"Empty", u"", SizeKind::kNone, 0, false},
    {"Word", u"Directory", SizeKind::kNone, 0, false},
    {"FractionWithoutUnit", u"12.50", SizeKind::kNone, 0, false},
    {"FractionOfBytes", u"1.5 B", SizeKind::kNone, 0, false},
    {"CountAndWord", u"12 replies", SizeKind::kNone, 0, false},
    {"TwoPoints", u"1.2.3K", SizeKind::kNone, 0, false},
    {"UnitAlone", u"K", SizeKind::kNone, 0, false},
    {"Negative", u"-5", SizeKind::kNone, 0, false},
    {"Minutes", u"12 m", SizeKind::kNone, 0, false},
    {"Grouped", u"1,024", SizeKind::kNone, 0, false},
    {"TwoDashes", u"--", SizeKind::kNone, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Table, ShownSizeTest, testing::ValuesIn(kSizes), CaseName());

TEST(ShownSizeTest, StepIsOneUnitOfTheLastDigitShown) {
  EXPECT_EQ(ReadShownSize(u"1234")->step, 1);
  EXPECT_EQ(ReadShownSize(u"1.5K")->step, 102);
  EXPECT_EQ(ReadShownSize(u"977 KiB")->step, 1024);
  EXPECT_EQ(ReadShownSize(u"5.0G")->step, 107374182);
}

// --- Dates -------------------------------------------------------------------

struct DateCase {
  const char* name;
  const char16_t* text;
  bool isDate;
  std::optional<uint64_t> utc;
};
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

class ShownDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ShownDateTest, Reads) {
  const DateCase& c = GetParam();
  const std::optional<ShownDate> date = ReadShownDate(c.text);
  ASSERT_EQ(date.has_value(), c.isDate);
  if (!date) return;
  ASSERT_EQ(date->utc.has_value(), c.utc.has_value());
  if (c.utc) {
    EXPECT_EQ(Ticks(*date->utc), *c.utc);
  }
}

const DateCase kDates[] = {
    {"Apache", u"2024-01-02 13:45", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"ApachePadded", u"2024-01-02 13:45  ", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"WithSeconds", u"2024-01-02 13:45:10", true, Utc(2024, 1, 2, 13, 45, 10)},
    {"Nginx", u"02-Jan-2024 13:45", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"OldApache", u"2-jan-2024 01:45", true, Utc(2024, 1, 2, 1, 45, 0)},
    {"Lighttpd", u"2024-Jan-02 13:45:10", true, Utc(2024, 1, 2, 13, 45, 10)},
    {"CaddyAfternoon", u"01/02/2024 01:45:10 PM +00:00", true, Utc(2024, 1, 2, 13, 45, 10)},
    {"CaddyWestOfUtc", u"01/02/2024 01:45:10 PM -07:00", true, Utc(2024, 1, 2, 20, 45, 10)},
    {"CaddyMidnight", u"02/29/2024 12:00:00 AM +00:00", true, Utc(2024, 2, 29, 0, 0, 0)},
    {"CaddyNoon", u"02/29/2024 12:00:00 PM +00:00", true, Utc(2024, 2, 29, 12, 0, 0)},
    {"IsoZulu", u"2024-01-02T13:45:10Z", true, Utc(2024, 1, 2, 13, 45, 10)},
    {"IsoFraction", u"2024-01-02T13:45:10.123456Z", true, Utc(2024, 1, 2, 13, 45, 10)},
    {"IsoEastOfUtc", u"2024-01-02T13:45:10+05:30", true, Utc(2024, 1, 2, 8, 15, 10)},
    {"CompactOffset", u"2024-01-02 13:45 +0100", true, Utc(2024, 1, 2, 12, 45, 0)},
    {"HourOffset", u"2024-01-02 13:45 -03", true, Utc(2024, 1, 2, 16, 45, 0)},
    {"ZoneCrossesYear", u"2024-01-01 00:30 +01:00", true, Utc(2023, 12, 31, 23, 30, 0)},
    {"ZoneWord", u"2024-01-02 13:45 UTC", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"GmtWord", u"2024-01-02 13:45:00 gmt", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"Slashes", u"2024/01/02 13:45", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"NoBreakSpaces", u"\u00a02024-01-02\u00a013:45\u00a0", true, Utc(2024, 1, 2, 13, 45, 0)},
    {"LeapSecond", u"2016-12-31 23:59:60", true, Utc(2016, 12, 31, 23, 59, 59)},
    {"Earliest", u"1601-01-01 00:00", true, 0},
    {"Latest", u"9999-12-31 23:59:59", true, Utc(9999, 12, 31, 23, 59, 59)},
    {"MonthThirteen", u"2024-13-01 10:00", true, std::nullopt},
    {"ThirtyFirstOfFebruary", u"31-Feb-2024 10:00", true, std::nullopt},
    {"NoLeapDay", u"2023-02-29 10:00", true, std::nullopt},
    {"HourTwentyFive", u"2024-01-02 25:00", true, std::nullopt},
    {"MinuteSixtyOne", u"2024-01-02 13:61", true, std::nullopt},
    {"Before1601", u"01-Jan-1500 10:00", true, std::nullopt},
    {"ZoneBefore1601", u"1601-01-01 00:30 +01:00", true, std::nullopt},
    {"ZonePast9999", u"9999-12-31 23:30 -01:00", true, std::nullopt},
    {"YearZero", u"0000-01-01 00:00", true, std::nullopt},
    {"UsMonthThirteen", u"13/01/2024 10:00 AM", true, std::nullopt},
    {"ThirteenPm", u"01/02/2024 13:00 PM", true, std::nullopt},
    {"ZeroAm", u"01/02/2024 00:10 AM", true, std::nullopt},
    {"OffsetOfADay", u"2024-01-02 13:45 +25:00", true, std::nullopt},
    {"DateAlone", u"2024-01-02", false, std::nullopt},
    {"TimeAlone", u"13:45", false, std::nullopt},
    {"Empty", u"", false, std::nullopt},
    {"Yesterday", u"yesterday 13:45", false, std::nullopt},
    {"TrailingWords", u"2024-01-02 13:45 by admin", false, std::nullopt},
    {"UnknownMonth", u"02-Foo-2024 13:45", false, std::nullopt},
    {"FiveDigitYear", u"12345-01-02 10:00", false, std::nullopt},
    {"ThreeDigitHour", u"2024-01-02 130:45", false, std::nullopt},
    {"TwiceMeridiem", u"01/02/2024 01:45 PM PM", false, std::nullopt},
    {"TruncatedIso", u"2024-01-02T", false, std::nullopt},
    {"Size", u"1.2K", false, std::nullopt},
    {"IisLong", u"Monday, January 15, 2024  3:04 PM", true, Utc(2024, 1, 15, 15, 4, 0)},
    {"IisLongMidnight", u"Thursday, February 29, 2024 12:00 AM", true, Utc(2024, 2, 29, 0, 0, 0)},
    {"IisLongWithoutWeekday", u"September 9, 2001  1:46 AM", true, Utc(2001, 9, 9, 1, 46, 0)},
    {"ShortMonthAndWeekday", u"Sun, Sep 9, 2001 01:46", true, Utc(2001, 9, 9, 1, 46, 0)},
    {"IisShort", u"11/11/2019 11:11 AM", true, Utc(2019, 11, 11, 11, 11, 0)},
    {"IisLongOutOfRange", u"Friday, February 30, 2024 1:00 PM", true, std::nullopt},
    {"MonthNameMisspelt", u"Monday, Januar 15, 2024 3:04 PM", false, std::nullopt},
    {"WeekdayWithoutComma", u"Monday January 15, 2024 3:04 PM", false, std::nullopt},
    {"LongDateWithoutComma", u"January 15 2024 3:04 PM", false, std::nullopt},
    {"LongDateAlone", u"Monday, January 15, 2024", false, std::nullopt},
    {"WordsBeforeADate", u"Updated 2024-01-02 13:45", false, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Table, ShownDateTest, testing::ValuesIn(kDates), CaseName());

// Whether a date names its zone, and to what it is cut: what tells the
// listing's reader that a date is the server's wall clock, and how finely
// it can be compared with the server's own answer.
struct DateKindCase {
  const char* name;
  const char16_t* text;
  bool zoned;
  int64_t step;
};
void PrintTo(const DateKindCase& c, std::ostream* out) { *out << c.name; }

class ShownDateKindTest : public testing::TestWithParam<DateKindCase> {};

TEST_P(ShownDateKindTest, Reads) {
  const DateKindCase& c = GetParam();
  const std::optional<ShownDate> date = ReadShownDate(c.text);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->zoned, c.zoned);
  EXPECT_EQ(date->step, c.step);
}

const DateKindCase kDateKinds[] = {
    {"Minutes", u"2024-01-02 13:45", false, 60},
    {"Seconds", u"2024-Jan-02 13:45:10", false, 1},
    {"FractionOfASecond", u"2024-01-02T13:45:10.5", false, 1},
    {"Zulu", u"2024-01-02T13:45:10Z", true, 1},
    {"Offset", u"01/02/2024 01:45:10 PM -07:00", true, 1},
    {"ZoneWordWithMinutes", u"2024-01-02 13:45 GMT", true, 60},
    {"IisLong", u"Monday, January 15, 2024  3:04 PM", false, 60},
    {"OutOfRangeKeepsItsKind", u"2024-13-01 10:00:00 +01:00", true, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, ShownDateKindTest, testing::ValuesIn(kDateKinds), CaseName());

// --- Values at the start of a column ---------------------------------------

// A <pre> line's words after its link: the date or size that begins them,
// and how far it reaches (with the white space after it), as the reader of
// a line goes on from there to the next value. Around the forms listings
// print most ("02-Jan-2024 13:45", "2024-01-02 13:45:10", "7919"): what
// follows them decides whether they end there.
struct LeadingDateCase {
  const char* name;
  const char16_t* text;
  bool read;
  size_t length;
  std::optional<uint64_t> utc;
  bool zoned;
  int64_t step;
};
void PrintTo(const LeadingDateCase& c, std::ostream* out) { *out << c.name; }

class LeadingDateTest : public testing::TestWithParam<LeadingDateCase> {};

TEST_P(LeadingDateTest, Reads) {
  const LeadingDateCase& c = GetParam();
  size_t length = 0;
  const std::optional<ShownDate> date = ReadLeadingDate(c.text, length);
  ASSERT_EQ(date.has_value(), c.read);
  if (!date) return;
  EXPECT_EQ(length, c.length);
  ASSERT_EQ(date->utc.has_value(), c.utc.has_value());
  if (c.utc) EXPECT_EQ(Ticks(*date->utc), *c.utc);
  EXPECT_EQ(date->zoned, c.zoned);
  EXPECT_EQ(date->step, c.step);
}

const LeadingDateCase kLeadingDates[] = {
    {"NginxThenSize", u"   02-Jan-2024 13:45      7919", true, 26, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"NginxAtTheEnd", u"02-Jan-2024 13:45", true, 17, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"NginxThenLineEnd", u"02-Jan-2024 13:45\r", true, 18, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"MonthInCapitals", u"02-JAN-2024 13:45 -", true, 18, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"DashAfterIsNoZone", u"02-Jan-2024 13:45:10\t-", true, 21, Utc(2024, 1, 2, 13, 45, 10), false, 1},
    {"TwoSpacesBeforeTheTime", u"02-Jan-2024  13:45 1", true, 19, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"OneDigitHour", u"02-Jan-2024 3:45 1", true, 17, Utc(2024, 1, 2, 3, 45, 0), false, 60},
    {"MeridiemAfter", u"02-Jan-2024 01:45 PM 12", true, 21, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"ZoneAfter", u"02-Jan-2024 13:45 +0100 12", true, 24, Utc(2024, 1, 2, 12, 45, 0), true, 60},
    {"ZoneRightAfter", u"2024-01-02 13:45Z 12", true, 18, Utc(2024, 1, 2, 13, 45, 0), true, 60},
    {"WordAfterIsNoZone", u"2024-01-02 13:45 notes", true, 17, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"NoBreakSpacesAfter", u"2024-01-02 13:45\u00a0\u00a01234", true, 18, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"IsoWithSeconds", u"2024-01-02 13:45:10 1", true, 20, Utc(2024, 1, 2, 13, 45, 10), false, 1},
    {"FractionOfASecond", u"2024-01-02 13:45:10.5 1", true, 22, Utc(2024, 1, 2, 13, 45, 10), false, 1},
    {"TimeWithT", u"2024-01-02T13:45 1", true, 17, Utc(2024, 1, 2, 13, 45, 0), false, 60},
    {"LeapSecond", u"2016-12-31 23:59:60 1", true, 20, Utc(2016, 12, 31, 23, 59, 59), false, 1},
    {"OutOfRangeDay", u"31-Feb-2024 10:00 -", true, 18, std::nullopt, false, 60},
    {"OutOfRangeHour", u"2024-01-02 24:00 -", true, 17, std::nullopt, false, 60},
    {"Before1601", u"31-Dec-1600 23:59 1", true, 18, std::nullopt, false, 60},
    {"LastMinute", u"31-Dec-9999 23:59 1", true, 18, Utc(9999, 12, 31, 23, 59, 0), false, 60},
    {"OneDigitOfSeconds", u"02-Jan-2024 13:45:1 x", false, 0, std::nullopt, false, 60},
    {"ThreeDigitsOfMinutes", u"02-Jan-2024 13:451", false, 0, std::nullopt, false, 60},
    {"ColonWithoutSeconds", u"02-Jan-2024 13:45: 1", false, 0, std::nullopt, false, 60},
    {"WordRightAfter", u"02-Jan-2024 13:45x", false, 0, std::nullopt, false, 60},
    {"FiveDigitYear", u"02-Jan-20245 13:45", false, 0, std::nullopt, false, 60},
    {"CutInTheTime", u"02-Jan-2024 13:4", false, 0, std::nullopt, false, 60},
};
INSTANTIATE_TEST_SUITE_P(Table, LeadingDateTest, testing::ValuesIn(kLeadingDates), CaseName());

struct LeadingSizeCase {
  const char* name;
  const char16_t* text;
  bool read;
  size_t length;
  std::optional<int64_t> bytes;
  bool exact;
};
void PrintTo(const LeadingSizeCase& c, std::ostream* out) { *out << c.name; }

class LeadingSizeTest : public testing::TestWithParam<LeadingSizeCase> {};

TEST_P(LeadingSizeTest, Reads) {
  const LeadingSizeCase& c = GetParam();
  size_t length = 0;
  const std::optional<ShownSize> size = ReadLeadingSize(c.text, length);
  ASSERT_EQ(size.has_value(), c.read);
  if (!size) return;
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(size->bytes, c.bytes);
  EXPECT_EQ(size->exact, c.exact);
}

const LeadingSizeCase kLeadingSizes[] = {
    {"PaddedCount", u"        7919", true, 12, 7919, true},
    {"CountThenLineEnd", u"7919\r", true, 5, 7919, true},
    {"CountThenWords", u"12 replies", true, 3, 12, true},
    {"CountThenLowerCaseB", u"12 b", true, 3, 12, true},
    {"CountThenBAndMore", u"12 Bx", true, 3, 12, true},
    {"CountInBytes", u"7919 bytes 1", true, 11, 7919, true},
    {"CountInCapitalBytes", u"7919 BYTES", true, 10, 7919, true},
    {"UnitAfterSpace", u"12 K 1", true, 5, 12288, false},
    {"UnitAfterTabAndNoBreakSpace", u"12\t\u00a0E", true, 5, std::nullopt, false},
    {"UnitRightAfter", u"12K 1", true, 4, 12288, false},
    {"PastInt64", u"123456789012345678901234 1", true, 25, std::nullopt, true},
    {"LetterRightAfter", u"12x", false, 0, std::nullopt, false},
    {"FractionWithoutUnit", u"12.5 1", false, 0, std::nullopt, false},
};
INSTANTIATE_TEST_SUITE_P(Table, LeadingSizeTest, testing::ValuesIn(kLeadingSizes), CaseName());

}  // namespace
}  // namespace velmora
