#include "platform/posix/ShellOpen.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace velmora {
namespace {

constexpr const char* kOpener = "xdg-open";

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

}  // namespace

ShellOpener::~ShellOpener() { ReapFinished(); }

bool ShellOpener::Open(const std::string& path) {
  ReapFinished();
  std::string program = kOpener;
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  SpawnAttributes attributes;
  pid_t pid = -1;
  if (posix_spawnp(&pid, kOpener, nullptr, attributes.get(), argv, environ) != 0) return false;
  running_.push_back(pid);
  return true;
}

void ShellOpener::ReapFinished() {
  for (auto it = running_.begin(); it != running_.end();) {
    int status = 0;
    const pid_t done = ::waitpid(*it, &status, WNOHANG);
    // Ended, or already collected by a host that reaps all its children.
    if (done == *it || (done < 0 && errno == ECHILD)) {
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace velmora
