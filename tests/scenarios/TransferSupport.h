// Helpers of the transfer and soak scenarios.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora::scenarios {

// The test server's fault files (/fault/<n>, /random/<n>): byte i of
// version v is the /bytes/<n> pattern XOR v.
std::string FaultFileBytes(size_t n, int version = 0);

// A key no earlier run of the server has seen: "once" faults are per key.
std::string FreshKey(const std::string& name);

size_t FilesIn(const std::filesystem::path& dir);

// The stall limit of the module loaded next (a setting of test builds),
// for the life of this object.
class StallLimit {
 public:
  explicit StallLimit(int seconds);
  ~StallLimit();
  StallLimit(const StallLimit&) = delete;
  StallLimit& operator=(const StallLimit&) = delete;
};

}  // namespace velmora::scenarios
