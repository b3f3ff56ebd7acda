// Two general string routines.
#pragma once

#include "frame/Text.h"

namespace velmora {

// Drops leading "/" and "\" and trailing "\" (with `bothTrailing`, trailing
// "/" as well).
Text StripSlashes(TextView text, bool bothTrailing);
// The text after the last `separator`, or the whole text without one.
Text TextAfterLast(TextView text, char16_t separator);

}  // namespace velmora
