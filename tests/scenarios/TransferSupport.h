// Helpers of the transfer and soak scenarios.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/FreshKey.h"
#include "tests/support/ScopedVariable.h"

namespace velmora::scenarios {

// The test server's fault files (/fault/<n>, /random/<n>): byte i of
// version v is the /bytes/<n> pattern XOR v.
std::string FaultFileBytes(size_t n, int version = 0);

using testing_support::FreshKey;

size_t FilesIn(const std::filesystem::path& dir);

// The stall limit of the module loaded next (a setting of test builds),
// for the life of this object.
class StallLimit {
 public:
  explicit StallLimit(int seconds);

 private:
  testing_support::ScopedVariable variable_;
};

}  // namespace velmora::scenarios
