#include "browser/http/HttpDate.h"
#include "frame/Characters.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace velmora {
namespace {



// The date's words: runs of letters, of digits, or digits with colons.
std::vector<Text> Words(TextView text) {
  std::vector<Text> words;
  size_t i = 0;
  while (i < text.size()) {
    if (IsAsciiLetter(text[i])) {
      size_t end = i;
      while (end < text.size() && IsAsciiLetter(text[end])) ++end;
      words.emplace_back(text.substr(i, end - i));
      i = end;
    } else if (IsAsciiDigit(text[i])) {
      size_t end = i;
      while (end < text.size() && (IsAsciiDigit(text[end]) || text[end] == u':')) ++end;
      words.emplace_back(text.substr(i, end - i));
      i = end;
    } else if (text[i] == u' ' || text[i] == u',' || text[i] == u'-' || text[i] == u'\t') {
      ++i;
    } else {
      return {};  // nothing else belongs in a date
    }
  }
  return words;
}

int MonthOf(const Text& word) {
  static const std::array<const char16_t*, 12> kMonths = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                          u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
  if (word.size() != 3) return 0;
  Text lower;
  for (char16_t c : word) lower += AsciiLowerChar(c);
  for (size_t m = 0; m < kMonths.size(); ++m) {
    if (lower == kMonths[m]) return static_cast<int>(m) + 1;
  }
  return 0;
}

bool AllDigits(const Text& word) {
  if (word.empty()) return false;
  for (char16_t c : word) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

int Number(const Text& word) {
  int value = 0;
  for (char16_t c : word) value = value * 10 + (c - u'0');
  return value;
}

// "hh:mm:ss" to seconds of the day; -1 when it is not one.
int SecondsOfDay(const Text& word) {
  if (word.size() != 8 || word[2] != u':' || word[5] != u':') return -1;
  const Text h = word.substr(0, 2), m = word.substr(3, 2), s = word.substr(6, 2);
  if (!AllDigits(h) || !AllDigits(m) || !AllDigits(s)) return -1;
  const int hour = Number(h), minute = Number(m), second = Number(s);
  if (hour > 23 || minute > 59 || second > 60) return -1;  // 60: a leap second
  return hour * 3600 + minute * 60 + std::min(second, 59);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<FileTime> ParseHttpDate(TextView text) {
  int day = 0, month = 0, year = -1, seconds = -1;
  for (const Text& word : Words(text)) {
    if (IsAsciiLetter(word[0])) {
      if (const int m = MonthOf(word)) {
        if (month != 0) return std::nullopt;
        month = m;
      }
      // Week days and the zone name ("GMT", "UTC") carry nothing more.
    } else if (word.find(u':') != Text::npos) {
      if (seconds >= 0 || (seconds = SecondsOfDay(word)) < 0) return std::nullopt;
    } else if (!AllDigits(word)) {
      return std::nullopt;
    } else if (day == 0 && word.size() <= 2) {
      day = Number(word);  // the day comes before the year in every form
    } else if (year < 0 && (word.size() == 4 || word.size() == 2)) {
      year = Number(word);
      // Two-digit years (the oldest form): 70 to 99 are the 1900s.
      if (word.size() == 2) year += year >= 70 ? 1900 : 2000;
    } else {
      return std::nullopt;
    }
  }
  if (day == 0 || month == 0 || year < 1601 || year > 9999 || seconds < 0) return std::nullopt;
  if (day > DaysInMonth(year, month)) return std::nullopt;
  // 100-nanosecond intervals since 1601-01-01.
  constexpr int64_t kDaysFrom1601To1970 = 134774;
  const int64_t days = DaysFromCivil(year, month, day) + kDaysFrom1601To1970;
  const uint64_t ticks = static_cast<uint64_t>(days * 86400 + seconds) * 10000000u;
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

}  // namespace velmora
