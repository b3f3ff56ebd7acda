#include "tests/support/TestSupport.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
  plugin.SetHost(pluginNr, host.Progress(callbackSet), host.Log(callbackSet), host.Request(callbackSet));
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

namespace {

// Hands `path` and everything below it to `user`.
void HandOver(const std::string& path, uid_t user, gid_t group) {
  if (::lchown(path.c_str(), user, group) != 0) throw std::runtime_error("cannot hand over " + path);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (::lchown(entry.path().c_str(), user, group) != 0) {
      throw std::runtime_error("cannot hand over " + entry.path().string());
    }
  }
}

// The child's part: drops root's rights, acts, writes the outcome to `out`.
[[noreturn]] void ActAndReport(int out, uid_t user, gid_t group, const std::function<std::string()>& action) {
  std::string outcome;
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)) {
    outcome = "the child could not become the user nobody";
  } else {
    try {
      outcome = action();
    } catch (const std::exception& e) {
      outcome = std::string("the action threw: ") + e.what();
    }
  }
  for (size_t done = 0; done < outcome.size();) {
    const ssize_t n = ::write(out, outcome.data() + done, outcome.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // No exit handlers: they belong to the parent (and its leak check).
  ::_exit(0);
}

}  // namespace

std::string WherePermissionsBind(const TempFolder& folder, const std::function<std::string()>& action) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return "no user nobody on this system";
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  if (::geteuid() == 0) HandOver(folder.Path(), user, group);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    ::close(pipeEnds[0]);
    ActAndReport(pipeEnds[1], user, group, action);
  }
  ::close(pipeEnds[1]);
  std::string outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally (" + std::to_string(status) + ")";
  return outcome;
}

}  // namespace velmora::testing
