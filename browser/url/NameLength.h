// How long a single file name may be, and cutting a name down to it.
#pragma once

#include <cstddef>

#include "frame/Text.h"

namespace velmora {

// One name (no folder) in the file system's own units.
struct NameLimit {
  enum class Unit { kUtf16, kUtf8Bytes };
  Unit unit;
  size_t most;
};

// Windows stores 255 UTF-16 units per name; Linux file systems 255 bytes,
// which the module writes as UTF-8.
#ifdef _WIN32
inline constexpr NameLimit kLocalNameLimit{NameLimit::Unit::kUtf16, 255};
#else
inline constexpr NameLimit kLocalNameLimit{NameLimit::Unit::kUtf8Bytes, 255};
#endif

// The length of `name` in the units of `limit`.
size_t NameLength(TextView name, NameLimit limit);

// `name` itself when it fits; otherwise cut at a character boundary (never
// inside a surrogate pair, so never inside a UTF-8 sequence) to fit,
// keeping its extension unless that extension alone takes more than half
// of the room.
Text FitNameLength(TextView name, NameLimit limit);

}  // namespace velmora
