#include "platform/posix/ShellOpen.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace velmora {
namespace {

constexpr const char* kOpener = "xdg-open";
constexpr const char* kShell = "/bin/sh";
// The intermediate: starts the opener in the background and ends. The
// program and the file arrive as positional arguments, never as text the
// shell would parse.
constexpr const char* kDetach = "\"$1\" \"$2\" </dev/null >/dev/null 2>&1 &";

// posix_spawn attributes: the child starts with no blocked signals, and
// signals the host may ignore (ignoring survives exec) back at their default.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) {
      sigaddset(&reset, sig);
    }
    ok_ = posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr_, &reset) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// The opener's full path from PATH, as the shell would find it; empty when
// there is none (an empty PATH entry is the current folder).
std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

}  // namespace

bool ShellOpener::Open(const std::string& path) {
  const std::string opener = FindInPath(kOpener);
  if (opener.empty()) return false;
  std::string shell = kShell, flag = "-c", script = kDetach, name = "velmora-open";
  std::string program = opener, argument = path;
  char* argv[] = {shell.data(), flag.data(), script.data(), name.data(), program.data(), argument.data(),
                  nullptr};
  SpawnAttributes attributes;
  pid_t pid = -1;
  if (posix_spawn(&pid, kShell, nullptr, attributes.get(), argv, environ) != 0) return false;
  // The intermediate ends as soon as the opener is started. A host that
  // collects all its children (or ignores SIGCHLD) may have taken it
  // already: ECHILD.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace velmora
