#include "tests/unit/TestSupport.h"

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

namespace {

HostCallbacks* active = nullptr;

Text FromHost(const wfx::WChar* text) { return text ? Text(text) : Text(); }

}  // namespace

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

HostCallbacks::HostCallbacks() : previous_(active) { active = this; }

HostCallbacks::~HostCallbacks() { active = previous_; }

void HostCallbacks::Attach(TWFXPlugin& plugin, int32_t pluginNr) const {
  plugin.PluginNumber = pluginNr;
  plugin.EnterText = &HostCallbacks::Request;
  plugin.ProgressBar = &HostCallbacks::Progress;
  plugin.LogProc = &HostCallbacks::Log;
}

int32_t WFX_CALL HostCallbacks::Request(int32_t pluginNr, int32_t requestType, const wfx::WChar* title,
                                        const wfx::WChar* text, wfx::WChar* returned, int32_t maxLen) {
  HostCallbacks& self = *active;
  RequestCall call;
  call.pluginNr = pluginNr;
  call.requestType = requestType;
  call.title = FromHost(title);
  call.text = FromHost(text);
  call.titleWasNull = title == nullptr;
  call.textWasNull = text == nullptr;
  call.maxLen = maxLen;
  if (returned && maxLen > 0) {
    const auto end = std::find(returned, returned + maxLen, u'\0');
    call.bufferIn.assign(returned, end);
  }
  self.requests.push_back(std::move(call));

  RequestAnswer answer = RequestAnswer::Ok();
  if (!self.answers.empty()) {
    answer = std::move(self.answers.front());
    self.answers.pop_front();
  }
  if (answer.writes && returned && maxLen > 0) {
    const size_t n = std::min(answer.text.size(), static_cast<size_t>(maxLen));
    std::copy_n(answer.text.begin(), n, returned);
    if (n < static_cast<size_t>(maxLen)) returned[n] = u'\0';
  }
  return answer.result;
}

int32_t WFX_CALL HostCallbacks::Progress(int32_t pluginNr, const wfx::WChar* source,
                                         const wfx::WChar* target, int32_t percent) {
  active->progress.push_back({pluginNr, FromHost(source), FromHost(target), percent});
  return active->progressAnswer;
}

void WFX_CALL HostCallbacks::Log(int32_t, int32_t, const wfx::WChar*) { ++active->logCalls; }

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
