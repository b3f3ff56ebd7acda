// Dates as HTTP headers carry them (Last-Modified), read into file times.
#pragma once

#include <optional>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

// "Sun, 06 Nov 1994 08:49:37 GMT", and the two older forms
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994", all in
// UTC, to a UTC file time. Empty for anything else, and for dates before
// 1601 or after 9999.
std::optional<FileTime> ParseHttpDate(TextView text);

}  // namespace velmora
