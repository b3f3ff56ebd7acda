// The most the plugin takes from one page. A page is held whole, beside its
// text (two bytes a character), so a 32-bit process, with 2 GiB of address
// space shared with its host, gets a smaller limit than a 64-bit one. A page
// lists at most kMostLinks links, and its fetch may take at most
// PageSeconds(); past either, the user is told.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "frame/Text.h"

namespace velmora {

constexpr size_t kMostPageMiB = sizeof(void*) >= 8 ? 256 : 128;
constexpr size_t kMostPageBytes = kMostPageMiB << 20;
constexpr size_t kMostLinks = 200000;
constexpr int kPageSeconds = 300;

// "256 MiB" (or the 32-bit figure), for messages.
inline Text MostPageSizeText() { return ToText(static_cast<long long>(kMostPageMiB)) + u" MiB"; }

// How many links a page lists. Builds made for the test run let the tests
// lower it through VELMORA_TEST_MOST_LINKS.
inline size_t MostLinks() {
#ifdef VELMORA_TEST_BUILD
  if (const char* value = std::getenv("VELMORA_TEST_MOST_LINKS")) {
    const long links = std::atol(value);
    if (links > 0 && static_cast<size_t>(links) < kMostLinks) return static_cast<size_t>(links);
  }
#endif
  return kMostLinks;
}

// How long a page's fetch may take, the whole of it. Builds made for the
// test run let the tests shorten it through VELMORA_TEST_PAGE_SECONDS.
inline int PageSeconds() {
#ifdef VELMORA_TEST_BUILD
  if (const char* value = std::getenv("VELMORA_TEST_PAGE_SECONDS")) {
    const int seconds = std::atoi(value);
    if (seconds > 0 && seconds < kPageSeconds) return seconds;
  }
#endif
  return kPageSeconds;
}

}  // namespace velmora
