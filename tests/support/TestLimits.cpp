// The limits of the test programs and of the test module: the tests may
// lower each one through the environment, so a stall, a slow page, a
// page of many links or a copy of many folders is seen in seconds. Never linked into a shipped module
// (plugin/ShippedLimits.cpp holds theirs).
#include <cstdlib>

#include "browser/folders/FolderLimit.h"
#include "browser/page/PageLimit.h"
#include "frame/StallLimit.h"

namespace velmora {
namespace {

// The variable's value when it lowers `limit`, else `limit`.
template <typename Number>
Number Lowered(const char* variable, Number limit) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return limit;
  const long long number = std::atoll(value);
  return number > 0 && static_cast<unsigned long long>(number) < static_cast<unsigned long long>(limit)
             ? static_cast<Number>(number)
             : limit;
}

}  // namespace

int StallSeconds() { return Lowered("VELMORA_TEST_STALL_SECONDS", kStallSeconds); }
size_t MostLinks() { return Lowered("VELMORA_TEST_MOST_LINKS", kMostLinks); }
int PageSeconds() { return Lowered("VELMORA_TEST_PAGE_SECONDS", kPageSeconds); }
size_t MostFolders() { return Lowered("VELMORA_TEST_MOST_FOLDERS", kMostFolders); }

// Tests see every page through to its end on the host's thread, as a host
// that shows progress does, unless they ask for the wait of a host that
// shows none (a page held at a gate then goes on in the background).
int HostWaitMilliseconds() {
  constexpr int kTenMinutes = 600000;
  const char* value = std::getenv("VELMORA_TEST_HOST_WAIT_MS");
  const long long number = value == nullptr ? 0 : std::atoll(value);
  return number > 0 && number <= kTenMinutes ? static_cast<int>(number) : kTenMinutes;
}

}  // namespace velmora
