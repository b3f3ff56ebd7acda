#include "browser/http/HttpDate.h"
#include "frame/Characters.h"

#include <array>
#include <cstdint>
#include <vector>

#include "frame/CivilTime.h"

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

// "hh:mm:ss" into the time's fields; false when it is not one.
bool ReadTimeOfDay(const Text& word, CivilTime& time) {
  if (word.size() != 8 || word[2] != u':' || word[5] != u':') return false;
  const Text h = word.substr(0, 2), m = word.substr(3, 2), s = word.substr(6, 2);
  if (!AllDigits(h) || !AllDigits(m) || !AllDigits(s)) return false;
  time.hour = Number(h);
  time.minute = Number(m);
  time.second = Number(s);
  return time.hour <= 23 && time.minute <= 59 && time.second <= 60;  // 60: a leap second
}

}  // namespace

std::optional<FileTime> ParseHttpDate(TextView text) {
  CivilTime time;
  int year = -1;
  bool timeOfDay = false;
  for (const Text& word : Words(text)) {
    if (IsAsciiLetter(word[0])) {
      if (const int m = MonthOf(word)) {
        if (time.month != 0) return std::nullopt;
        time.month = m;
      }
      // Week days and the zone name ("GMT", "UTC") carry nothing more.
    } else if (word.find(u':') != Text::npos) {
      if (timeOfDay || !ReadTimeOfDay(word, time)) return std::nullopt;
      timeOfDay = true;
    } else if (!AllDigits(word)) {
      return std::nullopt;
    } else if (time.day == 0 && word.size() <= 2) {
      time.day = Number(word);  // the day comes before the year in every form
    } else if (year < 0 && (word.size() == 4 || word.size() == 2)) {
      year = Number(word);
      // Two-digit years (the oldest form): 70 to 99 are the 1900s.
      if (word.size() == 2) year += year >= 70 ? 1900 : 2000;
    } else {
      return std::nullopt;
    }
  }
  if (time.day == 0 || time.month == 0 || year < 0 || !timeOfDay) return std::nullopt;
  time.year = year;
  return CivilTimeToFileTime(time);
}

}  // namespace velmora
