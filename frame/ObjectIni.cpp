#include "frame/ObjectIni.h"
#include "frame/Characters.h"

#include "frame/Error.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

namespace velmora {
namespace {

// Decimal digits with an optional sign, within 32 bits.
bool ParseInt32(TextView text, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsAsciiDigit(text[i])) return false;
    value = value * 10 + (text[i] - u'0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// [sign] digits [separator digits] [e [sign] digits], with at least one
// mantissa digit; the locale's separator stands where C expects '.'.
bool ParseReal(TextView text, char16_t separator, double& out) {
  std::string ascii;
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && IsAsciiDigit(text[i])) ascii += static_cast<char>(text[i++]);
    return i - start;
  };
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') ascii += '-';
    ++i;
  }
  size_t mantissa = digits();
  if (i < text.size() && text[i] == separator) {
    ++i;
    ascii += '.';
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ascii += static_cast<char>(text[i++]);
    if (digits() == 0) return false;
  }
  if (i != text.size()) return false;
  const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), out);
  return result.ec == std::errc() && result.ptr == ascii.data() + ascii.size();
}

}  // namespace

TIni::TIni(const Env& env, Text path) : env_(env), iniFilePath_(std::move(path)) { Load(); }

int TIni::Find(TextView name) const {
  const auto& lines = lines_.lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Text& line = lines[i];
    // The line's first characters must equal the name and be followed
    // directly by "=" (so "Name =x" and "NameX=x" do not answer "Name").
    if (line.size() > name.size() && line[name.size()] == u'=' &&
        env_.CompareNames(TextView(line).substr(0, name.size()), name) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

LineList TIni::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

Text TIni::GetS(TextView name, TextView defaultValue) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int at = Find(name);
  if (at < 0) return Text(defaultValue);
  Text value = lines_.lines[at].substr(name.size() + 1);
  return value.empty() ? Text(defaultValue) : value;
}

bool TIni::GetB(TextView name, bool defaultValue) const {
  const Text value = GetS(name, u"");
  if (value.empty()) return defaultValue;
  return AsciiLower(value) == u"true" || value == u"1";
}

int32_t TIni::GetI(TextView name, int32_t defaultValue) const {
  int32_t value = 0;
  return ParseInt32(GetS(name, u""), value) ? value : defaultValue;
}

double TIni::GetF(TextView name, double defaultValue) const {
  double value = 0;
  return ParseReal(GetS(name, u""), env_.DecimalSeparator(), value) ? value : defaultValue;
}

void TIni::SetValue(TextView name, TextView value) {
  std::lock_guard<std::mutex> lock(mutex_);
  Put(name, value);
  Save();
}

void TIni::SetValue(TextView name, bool value) {
  SetValue(name, TextView(value ? u"True" : u"False"));
}

void TIni::SetValue(TextView name, int32_t value) { SetValue(name, ToText(value)); }

void TIni::SetValue(TextView name, double value) {
  // Kept in memory only: written with the next change of another kind.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  Text text = FromAscii(buffer);
  for (char16_t& c : text) {
    if (c == u'.') c = env_.DecimalSeparator();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Put(name, text);
}

void TIni::Put(TextView name, TextView value) {
  // One setting is one line: a line break (or the zero that ends reading)
  // inside a value would turn its rest into lines of their own.
  if (value.find_first_of(TextView(u"\r\n\0", 3)) != TextView::npos) {
    throw Error(u"The setting \"" + Text(name) + u"\" cannot hold a line break.");
  }
  auto& lines = lines_.lines;
  const int at = Find(name);
  if (value.empty()) {
    if (at >= 0) lines.erase(lines.begin() + at);
    return;
  }
  Text line = Text(name) + u"=" + Text(value);
  if (at >= 0) {
    lines[at] = std::move(line);
  } else {
    lines.push_back(std::move(line));
  }
}

void TIni::Load() {
  try {
    lines_.LoadFromFile(env_, iniFilePath_);
  } catch (const Error& error) {
    if (error.Kind() != ErrorKind::NotFound) throw;  // no file yet: no settings yet
  }
}

void TIni::Save() { lines_.SaveToFile(env_, iniFilePath_); }

}  // namespace velmora
