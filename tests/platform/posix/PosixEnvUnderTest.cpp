// The Env contract suite on POSIX: the system Env, and folders under the
// temporary folder written with backslashes, as the core writes paths.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/contract/EnvUnderTest.h"

namespace velmora::contract {
namespace {

std::string Native(Text path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return ToUtf8(path);
}

Text Backslashed(const std::string& native) {
  Text path = FromUtf8(native);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

}  // namespace

Env& EnvUnderTest() { return SystemEnv(); }

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-env-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = Backslashed(pattern + "/");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Native(path_), ignored);
}

Text ScratchFolder::MakeFolder(const Text& name) const {
  const Text folder = path_ + name;
  if (::mkdir(Native(folder).c_str(), 0777) != 0) throw std::runtime_error("mkdir failed for " + Native(folder));
  return folder + u"\\";
}

}  // namespace velmora::contract
