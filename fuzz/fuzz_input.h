// Turns fuzzer bytes into UTF-16 texts. By default every byte is one unit
// (as the plugin sees an ASCII page); input that starts with the bytes
// FF FE is read as little-endian UTF-16 units instead, so NUL units and
// unpaired surrogates are reachable as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/Text.h"

namespace velmora::fuzz {

inline Text DecodeInput(const uint8_t* data, size_t size) {
  Text text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    for (size_t i = 2; i + 1 < size; i += 2) {
      text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
  } else {
    text.assign(data, data + size);
  }
  return text;
}

// The parts of a text between line feeds (the last part may be empty).
inline std::vector<Text> SplitLines(const Text& text, size_t maxParts) {
  std::vector<Text> parts;
  size_t start = 0;
  while (parts.size() + 1 < maxParts) {
    const size_t end = text.find(u'\n', start);
    if (end == Text::npos) break;
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A property that does not hold is a finding: stop with a core dump.
#define VELMORA_FUZZ_CHECK(condition) \
  do {                                \
    if (!(condition)) {               \
      __builtin_trap();               \
    }                                 \
  } while (0)

}  // namespace velmora::fuzz
