// The Env of a plugin object under test in this process: the system's Env,
// with the module file in a test folder (settings, bookmarks and language
// files are real files there), the network replaced by a ScriptedWeb, and
// the shell hand-off recorded instead of started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScriptedTransport.h"
#include "tests/support/TestSupport.h"

namespace velmora::testing_support {

class PluginEnv : public testing::ModuleEnv {
 public:
  PluginEnv(const testing::TempFolder& moduleFolder, ScriptedWeb& web)
      : ModuleEnv(moduleFolder, "velmora.wfx"), web_(web) {}

  std::unique_ptr<HttpTransport> NewHttpTransport() const override { return web_.NewTransport(); }
  void OpenWithShell(const Text& path) const override { shellOpens.push_back(path); }

  // The files handed to the shell, in order.
  mutable std::vector<Text> shellOpens;

 private:
  ScriptedWeb& web_;
};

}  // namespace velmora::testing_support
