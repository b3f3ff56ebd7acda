// Synthetic web pages for the link-scanner benchmark: markup that mixes
// quoted, unquoted, escaped and malformed attributes with ordinary text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/Text.h"

namespace velmora::bench {

// UTF-8 page text of at least `size` bytes, the same for the same seed.
std::string GeneratePage(size_t size, uint32_t seed);

}  // namespace velmora::bench
