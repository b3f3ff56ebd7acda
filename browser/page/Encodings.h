// The encodings a page can be written in, named and labelled as the WHATWG
// Encoding Standard does. UTF-8, UTF-16LE/BE, windows-1252, x-user-defined
// and replacement are converted here on every platform; the other legacy
// encodings go through the system's converters.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "frame/Env.h"

namespace velmora {

inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kUtf16LE = "UTF-16LE";
inline constexpr std::string_view kUtf16BE = "UTF-16BE";
inline constexpr std::string_view kWindows1252 = "windows-1252";
inline constexpr std::string_view kUserDefined = "x-user-defined";
inline constexpr std::string_view kReplacement = "replacement";

// The encoding a label names (surrounding ASCII whitespace and letter case
// ignored); empty when it names none.
std::string_view EncodingForLabel(std::string_view label);

// A converter for `encoding` (a name EncodingForLabel gives); null when
// neither the core nor the system has one.
std::unique_ptr<TextConverter> NewCodec(std::string_view encoding, const Env& env);

// UTF-8 as browsers decode it: each malformed sequence becomes one U+FFFD.
// `valid` tells whether there was none.
Text DecodeUtf8(std::string_view bytes, bool& valid, const Env* env = nullptr);

// The encoding a page's links go back to the server in: UTF-16 and
// replacement pages ask in UTF-8.
std::string_view OutputEncoding(std::string_view encoding);

}  // namespace velmora
