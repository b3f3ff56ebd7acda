// Appending one Unicode code point to UTF-16 text.
#pragma once

#include <cstdint>

#include "frame/Text.h"

namespace velmora {

// One code point (up to U+10FFFF), as one unit or a surrogate pair.
void AppendCodePoint(Text& out, uint32_t cp);

}  // namespace velmora
