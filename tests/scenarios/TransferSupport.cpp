#include "TransferSupport.h"

#include <chrono>
#include <cstdlib>

namespace velmora::scenarios {
namespace {

void SetStallSeconds(const char* value) {
#ifdef _WIN32
  _putenv_s("VELMORA_TEST_STALL_SECONDS", value);
#else
  setenv("VELMORA_TEST_STALL_SECONDS", value, 1);
#endif
}

}  // namespace

std::string FaultFileBytes(size_t n, int version) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i % (size_t{1} << 20);
    out[i] = static_cast<char>(((j * 7 + (j >> 8)) & 0xFF) ^ (version & 0xFF));
  }
  return out;
}

std::string FreshKey(const std::string& name) {
  static int counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return name + "-" + std::to_string(now) + "-" + std::to_string(++counter);
}

size_t FilesIn(const std::filesystem::path& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

StallLimit::StallLimit(int seconds) { SetStallSeconds(std::to_string(seconds).c_str()); }
StallLimit::~StallLimit() { SetStallSeconds(""); }

}  // namespace velmora::scenarios
