// The Env contract suite on POSIX: the system Env, and folders under the
// temporary folder written with backslashes, as the core writes paths.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/contract/EnvUnderTest.h"

namespace velmora::contract {
namespace {

std::string Native(const Text& path) { return ToUtf8(path); }

}  // namespace

Env& EnvUnderTest() { return SystemEnv(); }

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-env-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = FromUtf8(pattern + "/");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Native(path_), ignored);
}

Text ScratchFolder::MakeFolder(const Text& name) const {
  const Text folder = path_ + name;
  if (::mkdir(Native(folder).c_str(), 0777) != 0) throw std::runtime_error("mkdir failed for " + Native(folder));
  return folder + u"/";
}

void ScratchFolder::SetReadOnly(const Text& file, bool readOnly) const {
  if (::chmod(Native(file).c_str(), readOnly ? 0444 : 0644) != 0) throw std::runtime_error("chmod failed");
}

FileTime ScratchFolder::ModifiedTime(const Text& file) const {
  struct stat st {};
  if (::stat(Native(file).c_str(), &st) != 0) throw std::runtime_error("stat failed for " + Native(file));
  // 100-nanosecond ticks since 1601.
  constexpr int64_t kEpochDeltaSeconds = 11644473600LL;
  const int64_t ticks = (static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDeltaSeconds) * 10000000 +
                        st.st_mtim.tv_nsec / 100;
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32)};
}

}  // namespace velmora::contract
