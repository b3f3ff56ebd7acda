// Shared fixture of the integration tests: a fresh module folder holding a
// copy of the real module (velmora.wfx or velmora.wfx64), a host that loads it from there, and
// helpers to read and write the files next to the module (settings,
// language files) before and after the plugin runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "WfxHost.h"

namespace velmora::integration {

using harness::WfxHost;

// The module under test: the environment variable VELMORA_TEST_MODULE, or
// the path the build compiled in; Unix paths are mapped to Wine's Z: drive.
std::wstring ModuleUnderTest();
// Its file name: velmora.wfx for the 32-bit build, velmora.wfx64 for the 64-bit one.
std::wstring ModuleFileName();

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& ModuleDir() const { return dir_; }
  std::wstring ModulePath() const;

  // Loads the module and expects success; the host stays until Unload().
  WfxHost& Load();
  // Load() followed by FsInitW, expected to answer 0.
  WfxHost& LoadAndInit();
  // Loads without expectations (for loads that must fail).
  std::unique_ptr<WfxHost> TryLoad();
  void Unload();
  WfxHost& Host();

  // Files next to the module, by name; bytes as they are on disk.
  void WriteModuleFile(const std::string& name, const std::string& bytes);
  std::string ReadModuleFile(const std::string& name) const;
  bool ModuleFileExists(const std::string& name) const;
  // Names of the files in the module folder, sorted, without the module.
  std::vector<std::string> ModuleFolderFiles() const;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<WfxHost> host_;
};

// The English interface texts as the English language files hold them:
// UTF-8 with its byte-order mark, each line ending in CR LF.
extern const char kEnglishLanguageFile[];

}  // namespace velmora::integration
