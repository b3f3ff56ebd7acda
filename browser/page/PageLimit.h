// The most a page body may hold. A page is held whole, beside its text (two
// bytes a character) and the lower-cased copy its links are searched in, so
// a 32-bit process, with 2 GiB of address space shared with its host, gets a
// smaller limit than a 64-bit one.
#pragma once

#include <cstddef>

#include "frame/Text.h"

namespace velmora {

constexpr size_t kMostPageMiB = sizeof(void*) >= 8 ? 256 : 128;
constexpr size_t kMostPageBytes = kMostPageMiB << 20;

// "256 MiB" (or the 32-bit figure), for messages.
inline Text MostPageSizeText() { return ToText(static_cast<long long>(kMostPageMiB)) + u" MiB"; }

}  // namespace velmora
