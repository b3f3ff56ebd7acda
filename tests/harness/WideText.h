// Conversions between the harness's UTF-16 texts and UTF-8 (console output,
// script files, file contents in test messages).
#pragma once

#include <string>
#include <string_view>

namespace velmora::harness {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// A text for test messages: non-printable units shown as \uXXXX.
std::string Printable(std::wstring_view text);
// The same UTF-16 units as the plugin's texts and as the system's.
std::u16string ToU16(std::wstring_view text);
std::wstring ToWide(std::u16string_view text);

}  // namespace velmora::harness
