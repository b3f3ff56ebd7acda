// The most the plugin takes from one page. A page is held whole, beside its
// text (two bytes a character), so a 32-bit process, with 2 GiB of address
// space shared with its host, gets a smaller limit than a 64-bit one. A page
// lists at most kMostLinks links, and its fetch may take at most
// PageSeconds(); past either, the user is told.
#pragma once

#include <cstddef>

#include "frame/Text.h"

namespace velmora {

constexpr size_t kMostPageMiB = sizeof(void*) >= 8 ? 256 : 128;
constexpr size_t kMostPageBytes = kMostPageMiB << 20;
constexpr size_t kMostLinks = 200000;
constexpr int kPageSeconds = 300;
// How long a listing or a command holds a host that shows no progress for
// it (its window waits meanwhile) before the page goes on in the background.
constexpr int kHostWaitMilliseconds = 2000;

// "256 MiB" (or the 32-bit figure), for messages.
inline Text MostPageSizeText() { return ToText(static_cast<long long>(kMostPageMiB)) + u" MiB"; }

// The limits in force: how many links a page lists, how long a page's
// fetch may take, the whole of it, and how long it may hold such a host. Each program links exactly one
// definition: the shipped modules the constants above
// (plugin/ShippedLimits.cpp), the test programs and the test module ones the
// tests may lower (tests/support/TestLimits.cpp).
size_t MostLinks();
int PageSeconds();
int HostWaitMilliseconds();

}  // namespace velmora
