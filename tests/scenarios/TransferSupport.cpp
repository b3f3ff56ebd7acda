#include "TransferSupport.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "PluginDriver.h"

namespace velmora::scenarios {

GateOpenedAtEnd::~GateOpenedAtEnd() { s_.OpenGate(gate_); }

std::string FaultFileBytes(size_t n, int version) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i % (size_t{1} << 20);
    out[i] = static_cast<char>(((j * 7 + (j >> 8)) & 0xFF) ^ (version & 0xFF));
  }
  return out;
}

long long ModifiedUnixSeconds(const std::filesystem::path& file) {
#ifdef _WIN32
  struct _stat64 st {};
  if (::_wstat64(file.c_str(), &st) != 0) return -1;
#else
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
#endif
  return static_cast<long long>(st.st_mtime);
}

size_t FilesIn(const std::filesystem::path& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

StallLimit::StallLimit(int seconds) : variable_("VELMORA_TEST_STALL_SECONDS", std::to_string(seconds)) {}

}  // namespace velmora::scenarios
