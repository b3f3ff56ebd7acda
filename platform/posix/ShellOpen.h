// Hands a file to the desktop's opener, `xdg-open FILE`, without a shell
// parsing the name (it is one argument, never part of a command line).
#pragma once

#include <string>

namespace velmora {

class ShellOpener {
 public:
  // Starts the opener for `path` and returns without waiting for it; false
  // when no opener is found or it could not be started (the caller reports
  // nothing, as the shell's answer is not looked at on Windows either).
  //
  // The opener is started by a short-lived intermediate process that exits
  // at once and is collected here; the opener itself then belongs to the
  // system, so no ended child of the host is ever left behind, whether the
  // host collects its children or not.
  bool Open(const std::string& path);
};

}  // namespace velmora
