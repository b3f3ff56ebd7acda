#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmora::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = "/tmp/velmora-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Give every folder its permissions back so that removal works.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

Text TempFolder::TextPath(const std::string& name) const { return FromUtf8(PathOf(name)); }

Text TempFolder::BackslashPath(const std::string& name) const {
  Text out = TextPath(name);
  std::replace(out.begin(), out.end(), u'/', u'\\');
  return out;
}

Text TempFolder::BackslashFolder() const {
  Text out = FromUtf8(path_ + "/");
  std::replace(out.begin(), out.end(), u'/', u'\\');
  return out;
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + PathOf(name));
}

std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + PathOf(name));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::Exists(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(PathOf(name), ignored);
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void TempFolder::SetReadOnly(bool readOnly) const {
  fs::permissions(path_, readOnly ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
}

void AttachHost(const testing_support::CallbackRecorder& host, TWFXPlugin& plugin, int32_t pluginNr,
                int callbackSet) {
  plugin.PluginNumber = pluginNr;
  plugin.EnterText = host.Request(callbackSet);
  plugin.ProgressBar = host.Progress(callbackSet);
  plugin.LogProc = host.Log(callbackSet);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &previous_);
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = previous_;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &previous_);
  std::signal(SIGXFSZ, previousHandler_);
}

bool PermissionsIgnored() { return ::geteuid() == 0; }

}  // namespace velmora::testing
