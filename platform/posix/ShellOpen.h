// Hands a file to the desktop's opener, `xdg-open FILE`, started directly
// (no shell: the name is one argument, never part of a command line).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora {

class ShellOpener {
 public:
  ShellOpener() = default;
  ~ShellOpener();
  ShellOpener(const ShellOpener&) = delete;
  ShellOpener& operator=(const ShellOpener&) = delete;

  // Starts the opener for `path` and returns without waiting for it; false
  // when it could not be started (the caller reports nothing, as the
  // shell's answer is not looked at on Windows either).
  bool Open(const std::string& path);

 private:
  // Collects openers that have ended, without waiting for the others.
  void ReapFinished();

  std::vector<pid_t> running_;
};

}  // namespace velmora
