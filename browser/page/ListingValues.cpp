#include "browser/page/ListingValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "browser/page/UnitSearch.h"
#include "frame/CivilTime.h"

namespace velmora {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0xA0;
}

// The month (1 to 12) whose name's first three letters, any case, the three
// units at `letters` are; 0 for none.
int MonthOfName(const char16_t* letters) {
  // The three letters in lower case, one byte each, against the names.
  uint32_t key = 0;
  for (size_t i = 0; i < 3; ++i) {
    const char16_t c = letters[i] | 0x20;
    if (c < u'a' || c > u'z') return 0;
    key = key << 8 | c;
  }
  static constexpr uint32_t kMonths[] = {
      'j' << 16 | 'a' << 8 | 'n', 'f' << 16 | 'e' << 8 | 'b', 'm' << 16 | 'a' << 8 | 'r',
      'a' << 16 | 'p' << 8 | 'r', 'm' << 16 | 'a' << 8 | 'y', 'j' << 16 | 'u' << 8 | 'n',
      'j' << 16 | 'u' << 8 | 'l', 'a' << 16 | 'u' << 8 | 'g', 's' << 16 | 'e' << 8 | 'p',
      'o' << 16 | 'c' << 8 | 't', 'n' << 16 | 'o' << 8 | 'v', 'd' << 16 | 'e' << 8 | 'c'};
  // Every name compared, without a branch: a listing's months come in no
  // order a processor could guess.
  int month = 0;
  for (int m = 0; m < 12; ++m) month = key == kMonths[m] ? m + 1 : month;
  return month;
}

// Reads a text from left to right; every read either consumes what it
// matched or leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(TextView text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  // At white space or at the end: where a column's value may stop.
  bool AtWordEnd() const { return AtEnd() || IsBlank(text_[at_]); }

  bool Take(char16_t c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Letters compared without ASCII case.
  bool TakeWord(TextView lowerWord) {
    if (text_.size() - at_ < lowerWord.size()) return false;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
      const char16_t c = text_[at_ + i];
      if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != lowerWord[i]) return false;
    }
    at_ += lowerWord.size();
    return true;
  }

  bool TakeBlanks() {
    const size_t from = at_;
    for (;;) {
      at_ = SkipSpaces(text_, at_);  // listings pad their columns with spaces
      if (AtEnd() || !IsBlank(text_[at_])) break;
      ++at_;  // a tab, a line break or a no-break space
    }
    return at_ > from;
  }

  // A run of minDigits to maxDigits digits that no further digit follows.
  bool TakeNumber(size_t minDigits, size_t maxDigits, int& value) {
    int number = 0;
    size_t end = at_;
    for (; end < text_.size() && IsDigit(text_[end]); ++end) {
      if (end - at_ == maxDigits) return false;
      number = number * 10 + (text_[end] - u'0');
    }
    if (end - at_ < minDigits) return false;
    value = number;
    at_ = end;
    return true;
  }

  // Every digit of a run, however long; false when there is none.
  bool TakeDigits(TextView& digits) {
    size_t end = at_;
    while (end < text_.size() && IsDigit(text_[end])) ++end;
    if (end == at_) return false;
    digits = text_.substr(at_, end - at_);
    at_ = end;
    return true;
  }

  // "Jan" to "Dec", any case.
  bool TakeMonthName(int& month) {
    if (text_.size() - at_ < 3) return false;
    const int found = MonthOfName(text_.data() + at_);
    if (found == 0) return false;
    month = found;
    at_ += 3;
    return true;
  }

  size_t Position() const { return at_; }
  void Reset(size_t position) { at_ = position; }
  char16_t Peek() const { return AtEnd() ? u'\0' : text_[at_]; }

 private:
  TextView text_;
  size_t at_ = 0;
};

// --- Sizes -------------------------------------------------------------------

// Powers of the unit letters: K is 1, M is 2, ... E is 6; 0 for none.
int UnitPower(char16_t c) {
  switch (c) {
    case u'K': case u'k': return 1;
    case u'M': return 2;
    case u'G': return 3;
    case u'T': return 4;
    case u'P': return 5;
    case u'E': return 6;
    default: return 0;
  }
}

std::optional<int64_t> ExactValue(TextView digits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  if (digits.size() <= 18) {  // below 10^18: no check needed
    for (char16_t c : digits) value = value * 10 + (c - u'0');
    return value;
  }
  for (char16_t c : digits) {
    const int digit = c - u'0';
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool IsDash(char16_t c) { return c == u'-' || c == 0x2013 || c == 0x2014; }

// The unit after a number: the power of 1024 or 1000 it stands for (0 for
// bytes) and its base; false when none follows that ends at a word end.
bool TakeUnit(Cursor& cursor, int& power, double& base) {
  const size_t start = cursor.Position();
  cursor.TakeBlanks();
  power = UnitPower(cursor.Peek());
  base = 1024;
  if (power > 0) {
    cursor.Take(cursor.Peek());
    if (!cursor.TakeWord(u"ib") && cursor.Take(u'B')) base = 1000;
  } else if (!cursor.TakeWord(u"bytes") && !cursor.TakeWord(u"byte") && !cursor.Take(u'B')) {
    cursor.Reset(start);
    return false;
  }
  if (cursor.AtWordEnd()) return true;
  cursor.Reset(start);
  return false;
}

// Where a unit may begin after a number: a unit letter, "B" or "bytes".
bool MayBeginUnit(char16_t c) { return UnitPower(c) > 0 || c == u'B' || c == u'b'; }

// A plain byte count at `start` ("7919"), the form most listings print: its
// digits, then the end or white space before anything but a unit. False for
// every other text, which the general reading below then takes; where it is
// true, that reading gives the same.
bool ReadPlainCount(TextView text, size_t start, ShownSize& size, size_t& length) {
  size_t end = start;
  while (end < text.size() && IsDigit(text[end])) ++end;
  if (end == start) return false;
  Cursor after(text);
  after.Reset(end);
  if (!after.AtEnd()) {
    if (!IsBlank(text[end])) return false;
    after.TakeBlanks();
    if (!after.AtEnd() && MayBeginUnit(after.Peek())) return false;
  }
  size.exact = true;
  size.step = 1;
  size.bytes = ExactValue(text.substr(start, end - start));
  length = after.Position();
  return true;
}

}  // namespace

std::optional<ShownSize> ReadLeadingSize(TextView text, size_t& length) {
  Cursor cursor(text);
  cursor.TakeBlanks();
  ShownSize size;
  if (ReadPlainCount(text, cursor.Position(), size, length)) return size;
  if (IsDash(cursor.Peek()) || cursor.TakeWord(u"<dir>")) {
    if (IsDash(cursor.Peek())) cursor.Take(cursor.Peek());
    if (!cursor.AtWordEnd()) return std::nullopt;
    cursor.TakeBlanks();
    length = cursor.Position();
    size.dash = true;
    return size;
  }
  TextView whole, fraction;
  if (!cursor.TakeDigits(whole)) return std::nullopt;
  if (cursor.Take(u'.') && !cursor.TakeDigits(fraction)) return std::nullopt;
  int power = 0;
  double base = 1024;
  if (!TakeUnit(cursor, power, base) && !cursor.AtWordEnd()) return std::nullopt;
  cursor.TakeBlanks();
  length = cursor.Position();

  if (power == 0) {
    if (!fraction.empty()) return std::nullopt;  // no part of a byte is ever shown
    size.exact = true;
    size.step = 1;
    size.bytes = ExactValue(whole);
    return size;
  }
  // Rounded: as many bytes as the number shows. Past 18 digits it cannot fit.
  const double unit = std::pow(base, power);
  if (whole.size() <= 18) {
    double shown = 0;
    for (char16_t c : whole) shown = shown * 10 + (c - u'0');
    double scale = 1;
    for (size_t i = 0; i < fraction.size() && i < 18; ++i) {
      scale /= 10;
      shown += (fraction[i] - u'0') * scale;
    }
    const double bytes = std::round(shown * unit);
    if (bytes < 9.2e18) size.bytes = static_cast<int64_t>(bytes);
  }
  const double digits = static_cast<double>(std::min<size_t>(fraction.size(), 18));
  const double step = unit / std::pow(10.0, digits);
  size.step = step < 1 ? 1 : static_cast<int64_t>(step);
  return size;
}

std::optional<ShownSize> ReadShownSize(TextView text) {
  size_t length = 0;
  std::optional<ShownSize> size = ReadLeadingSize(text, length);
  if (!size || length != text.size()) return std::nullopt;
  return size;
}

// --- Dates -------------------------------------------------------------------

namespace {

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A month's name, whole or its first three letters, any case.
bool TakeMonthWord(Cursor& cursor, int& month) {
  static constexpr const char16_t* kRest[] = {u"uary", u"ruary", u"ch", u"il", u"", u"e",
                                              u"y", u"ust", u"tember", u"ober", u"ember", u"ember"};
  const size_t start = cursor.Position();
  if (!cursor.TakeMonthName(month)) return false;
  if (!IsLetter(cursor.Peek())) return true;
  if (cursor.TakeWord(kRest[month - 1]) && !IsLetter(cursor.Peek())) return true;
  cursor.Reset(start);
  return false;
}

// An English weekday's name, whole or its first three letters, and the comma
// after it.
bool TakeWeekday(Cursor& cursor) {
  static constexpr const char16_t* kDays[] = {u"monday", u"tuesday", u"wednesday", u"thursday",
                                              u"friday", u"saturday", u"sunday"};
  const size_t start = cursor.Position();
  for (const char16_t* day : kDays) {
    const TextView name(day);
    if ((cursor.TakeWord(name) || cursor.TakeWord(name.substr(0, 3))) && cursor.Take(u',')) return true;
    cursor.Reset(start);
  }
  return false;
}

// "Monday, January 15, 2024" or "January 15, 2024" (IIS's long dates).
bool TakeLongDate(Cursor& cursor, CivilTime& time) {
  const size_t start = cursor.Position();
  if (TakeWeekday(cursor)) cursor.TakeBlanks();
  if (TakeMonthWord(cursor, time.month) && cursor.TakeBlanks() && cursor.TakeNumber(1, 2, time.day) &&
      cursor.Take(u',') && (cursor.TakeBlanks(), cursor.TakeNumber(4, 4, time.year))) {
    return true;
  }
  cursor.Reset(start);
  return false;
}

// The calendar part: fills year, month and day.
bool TakeCalendarDate(Cursor& cursor, CivilTime& time) {
  const size_t start = cursor.Position();
  if (IsLetter(cursor.Peek())) return TakeLongDate(cursor, time);
  int first = 0;
  if (!cursor.TakeNumber(1, 4, first) || cursor.Position() - start == 3) {
    cursor.Reset(start);
    return false;
  }
  if (cursor.Position() - start == 4) {
    time.year = first;
    // 2024-01-02, 2024/01/02, 2024-Jan-02
    if (cursor.Take(u'-')) {
      if (cursor.TakeMonthName(time.month)) {
        if (cursor.Take(u'-') && cursor.TakeNumber(1, 2, time.day)) return true;
      } else if (cursor.TakeNumber(1, 2, time.month) && cursor.Take(u'-') &&
                 cursor.TakeNumber(1, 2, time.day)) {
        return true;
      }
    } else if (cursor.Take(u'/') && cursor.TakeNumber(1, 2, time.month) && cursor.Take(u'/') &&
               cursor.TakeNumber(1, 2, time.day)) {
      return true;
    }
    cursor.Reset(start);
    return false;
  }
  // 02-Jan-2024
  if (cursor.Take(u'-')) {
    time.day = first;
    if (cursor.TakeMonthName(time.month) && cursor.Take(u'-') &&
        cursor.TakeNumber(4, 4, time.year)) {
      return true;
    }
  } else if (cursor.Take(u'/')) {
    // 01/02/2024: month first, as the US writes it
    time.month = first;
    if (cursor.TakeNumber(1, 2, time.day) && cursor.Take(u'/') &&
        cursor.TakeNumber(4, 4, time.year)) {
      return true;
    }
  }
  cursor.Reset(start);
  return false;
}

// "13:45", "13:45:10", "13:45:10.123". `seconds`: whether they are shown.
bool TakeTimeOfDay(Cursor& cursor, CivilTime& time, bool& seconds) {
  seconds = false;
  if (!cursor.TakeNumber(1, 2, time.hour) || !cursor.Take(u':') ||
      !cursor.TakeNumber(2, 2, time.minute)) {
    return false;
  }
  const size_t beforeSeconds = cursor.Position();
  if (cursor.Take(u':')) {
    if (!cursor.TakeNumber(2, 2, time.second)) {
      cursor.Reset(beforeSeconds);
      return true;
    }
    seconds = true;
    TextView fraction;
    const size_t beforeFraction = cursor.Position();
    if (cursor.Take(u'.') && !cursor.TakeDigits(fraction)) cursor.Reset(beforeFraction);
  }
  return true;
}

// "AM"/"PM" after a time: twelve-hour clock to 24. False when the hour is no
// twelve-hour one.
bool ApplyMeridiem(Cursor& cursor, CivilTime& time, bool& valid) {
  const bool am = cursor.TakeWord(u"am");
  const bool pm = !am && cursor.TakeWord(u"pm");
  if (!am && !pm) return false;
  if (time.hour < 1 || time.hour > 12) valid = false;
  time.hour = time.hour % 12 + (pm ? 12 : 0);
  return true;
}

// The zone at the end: seconds ahead of UTC. False when there is none.
bool TakeZone(Cursor& cursor, int64_t& offset, bool& valid) {
  if (cursor.TakeWord(u"utc") || cursor.TakeWord(u"gmt") || cursor.Take(u'Z')) {
    offset = 0;
    return true;
  }
  const size_t start = cursor.Position();
  const bool east = cursor.Take(u'+');
  if (!east && !cursor.Take(u'-')) return false;
  int hours = 0, minutes = 0;
  if (cursor.TakeNumber(4, 4, hours)) {  // +hhmm
    minutes = hours % 100;
    hours /= 100;
  } else if (cursor.TakeNumber(1, 2, hours)) {  // +hh or +hh:mm
    if (cursor.Take(u':') && !cursor.TakeNumber(2, 2, minutes)) {
      cursor.Reset(start);
      return false;
    }
  } else {
    cursor.Reset(start);
    return false;
  }
  if (hours > 23 || minutes > 59) valid = false;
  offset = (east ? 1 : -1) * (int64_t{hours} * 3600 + minutes * 60);
  return true;
}

bool TakeTwoDigits(const char16_t* at, int& value) {
  if (!IsDigit(at[0]) || !IsDigit(at[1])) return false;
  value = (at[0] - u'0') * 10 + (at[1] - u'0');
  return true;
}

// The day part of the two forms nearly every listing prints, "02-Jan-2024 "
// and "2024-01-02 " (with the one space after it), read by position. The
// number of units it took, or 0.
size_t TakeCommonDay(const char16_t* at, size_t left, CivilTime& time) {
  int high = 0, low = 0;
  if (left >= 12 && at[2] == u'-' && TakeTwoDigits(at, time.day) && (time.month = MonthOfName(at + 3)) != 0 &&
      at[6] == u'-' && TakeTwoDigits(at + 7, high) && TakeTwoDigits(at + 9, low) && at[11] == u' ') {
    time.year = high * 100 + low;
    return 12;
  }
  if (left >= 11 && at[4] == u'-' && TakeTwoDigits(at, high) && TakeTwoDigits(at + 2, low) &&
      TakeTwoDigits(at + 5, time.month) && at[7] == u'-' && TakeTwoDigits(at + 8, time.day) && at[10] == u' ') {
    time.year = high * 100 + low;
    return 11;
  }
  return 0;
}

// A date at `start` in one of those forms with "13:45" or "13:45:10" after
// it, then the end or white space before anything but AM/PM or a zone.
// False for every other text, which the general reading below then takes;
// where it is true, that reading gives the same.
bool ReadCommonDate(TextView text, size_t start, ShownDate& date, size_t& length) {
  const char16_t* const at = text.data() + start;
  const size_t left = text.size() - start;
  CivilTime time;
  size_t used = TakeCommonDay(at, left, time);
  if (used == 0 || left < used + 5 || !TakeTwoDigits(at + used, time.hour) || at[used + 2] != u':' ||
      !TakeTwoDigits(at + used + 3, time.minute)) {
    return false;
  }
  used += 5;
  bool seconds = false;
  if (used < left && at[used] == u':') {
    if (left < used + 3 || !TakeTwoDigits(at + used + 1, time.second)) return false;
    used += 3;
    seconds = true;
  }
  Cursor after(text);
  after.Reset(start + used);
  if (!after.AtEnd()) {
    if (!IsBlank(at[used])) return false;  // more digits, a fraction, a zone: not this form
    after.TakeBlanks();
    // What the general reading would try as AM/PM or a zone.
    const char16_t first = after.Peek() | 0x20;
    if (first == u'+' || first == u'-' || (first >= u'a' && first <= u'z')) return false;
  }
  date.utc = CivilTimeToFileTime(time);
  date.zoned = false;
  date.step = seconds ? 1 : 60;
  length = after.Position();
  return true;
}

}  // namespace

std::optional<ShownDate> ReadLeadingDate(TextView text, size_t& length) {
  Cursor cursor(text);
  cursor.TakeBlanks();
  {
    ShownDate date;
    if (ReadCommonDate(text, cursor.Position(), date, length)) return date;
  }
  CivilTime time;
  if (!TakeCalendarDate(cursor, time)) return std::nullopt;
  if (!cursor.Take(u'T') && !cursor.TakeBlanks()) return std::nullopt;
  bool seconds = false;
  if (!TakeTimeOfDay(cursor, time, seconds)) return std::nullopt;
  bool valid = true;
  bool zoned = false;
  int64_t offset = 0;
  // AM/PM and the zone each count only where they end at a word end; each
  // is looked for after the white space that follows what came before.
  // Both begin with a letter, "+" or "-": anything else is the next column.
  size_t end = cursor.Position();
  cursor.TakeBlanks();
  size_t afterBlanks = cursor.Position();
  const char16_t first = cursor.Peek() | 0x20;  // ASCII letters in lower case
  if (first == u'+' || first == u'-' || (first >= u'a' && first <= u'z')) {
    size_t next = cursor.Position();
    CivilTime twelveHour = time;
    bool meridiemValid = true;
    if (ApplyMeridiem(cursor, twelveHour, meridiemValid) && cursor.AtWordEnd()) {
      time = twelveHour;
      valid = meridiemValid;
      end = cursor.Position();
      cursor.TakeBlanks();
      next = cursor.Position();
    }
    cursor.Reset(next);
    bool zoneValid = true;
    int64_t zoneOffset = 0;
    if (TakeZone(cursor, zoneOffset, zoneValid) && cursor.AtWordEnd()) {
      zoned = true;
      offset = zoneOffset;
      valid = valid && zoneValid;
      end = cursor.Position();
    }
    cursor.Reset(end);
    cursor.TakeBlanks();
    afterBlanks = cursor.Position();
  }
  cursor.Reset(end);
  if (!cursor.AtWordEnd()) return std::nullopt;
  length = afterBlanks;

  ShownDate date;
  if (valid) date.utc = CivilTimeToFileTime(time, offset);
  date.zoned = zoned;
  date.step = seconds ? 1 : 60;
  return date;
}

std::optional<ShownDate> ReadShownDate(TextView text) {
  size_t length = 0;
  std::optional<ShownDate> date = ReadLeadingDate(text, length);
  if (!date || length != text.size()) return std::nullopt;
  return date;
}

}  // namespace velmora
