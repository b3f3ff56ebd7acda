// UTF-16 text and the handful of string routines every part of the plugin uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

using Text = std::u16string;
using TextView = std::u16string_view;

// Changes only the ASCII letters A to Z; every other unit stays.
char16_t AsciiLower(char16_t c);
Text AsciiLower(TextView text);

// Replaces every occurrence of `from` (case-sensitive) by `to`.
Text ReplaceAll(TextView text, TextView from, TextView to);

bool StartsWith(TextView text, TextView prefix);
bool EndsWith(TextView text, TextView suffix);
bool Contains(TextView text, TextView part);

// Conversions for messages and for the Windows layer. Unpaired surrogates
// become U+FFFD in UTF-8; invalid UTF-8 becomes U+FFFD in UTF-16.
std::string ToUtf8(TextView text);
Text FromUtf8(std::string_view utf8);
// Strict form: false on the first invalid sequence, `out` then undefined.
bool DecodeUtf8Strict(std::string_view utf8, Text& out);

// Plain ASCII literals in UTF-16 (for building messages from ASCII parts).
Text FromAscii(std::string_view ascii);

// Decimal form of an integer, as "%d" gives it.
Text ToText(long long value);

}  // namespace velmora
