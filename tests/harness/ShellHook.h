// Observes the plugin's hand-off to the shell without launching anything:
// the loaded module's import address table entries for shell32's
// ShellExecuteW and ShellExecuteExW are pointed at recorders.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace velmora::harness {

struct ShellCall {
  std::wstring function;  // "ShellExecuteW" or "ShellExecuteExW"
  std::wstring verb, file, params, dir;
  bool verbNull = false;
  int show = 0;
};

class ShellHook {
 public:
  // Patches the imports of `module`; returns how many entries were patched
  // (0 when the module does not import the shell's execute functions).
  static int Install(HMODULE module);
  static const std::vector<ShellCall>& Calls();
  static void Clear();
};

}  // namespace velmora::harness
