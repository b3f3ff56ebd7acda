// The character classes the plugin asks about everywhere, for bytes and for
// UTF-16 units alike: ASCII letters and digits, the HTML standard's ASCII
// white space, hex digits, and UTF-16 surrogates.
#pragma once

#include <cstdint>

namespace velmora {

template <typename Char>
constexpr bool IsAsciiDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
constexpr bool IsAsciiLetter(Char c) {
  return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

template <typename Char>
constexpr bool IsAsciiAlphanumeric(Char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c);
}

// Changes only the letters A to Z.
template <typename Char>
constexpr Char AsciiLowerChar(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// Tab, line feed, form feed, carriage return and space.
template <typename Char>
constexpr bool IsAsciiWhitespace(Char c) {
  return c == Char('\t') || c == Char('\n') || c == Char('\f') || c == Char('\r') || c == Char(' ');
}

// The value of a hex digit, or -1.
template <typename Char>
constexpr int HexValue(Char c) {
  if (c >= Char('0') && c <= Char('9')) return static_cast<int>(c - Char('0'));
  if (c >= Char('a') && c <= Char('f')) return static_cast<int>(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F')) return static_cast<int>(c - Char('A')) + 10;
  return -1;
}

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// The code point a high and a low surrogate stand for together.
constexpr uint32_t CodePointOf(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
}

}  // namespace velmora
