// Shared helpers of the native unit tests:
//  - TempFolder: a fresh folder under /tmp with byte-exact file helpers,
//    removed with its content at the end;
//  - ForwardingEnv / ModuleEnv: the real system Env with single methods
//    replaced (ModuleEnv reports a module file inside a test folder, so a
//    plugin built on it keeps its settings and language files there);
//  - AttachHost: hands the callbacks of the shared recorder
//    (tests/support/CallbackRecorder.h) to any plugin object;
//  - StubPlugin: the smallest concrete TWFXPlugin;
//  - FileSizeLimit: makes writes fail part-way, to test atomic replacement;
//  - WherePermissionsBind: runs a check where file permissions bind, also
//    when the tests run as root.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/Env.h"
#include "frame/HttpTransport.h"
#include "frame/Text.h"
#include "frame/WfxPlugin.h"
#include "frame/WfxTypes.h"
#include "tests/support/CallbackRecorder.h"

namespace velmora::testing {

// A unique, empty folder under /tmp; removed with everything in it (also
// read-only parts) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Native path of the folder (no trailing slash) or of a file in it.
  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // The same as UTF-16, as the plugin's paths are on this system ("" gives
  // the folder with its trailing "/": what PathExe is for a ModuleEnv).
  Text TextPath(const std::string& name) const;

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;  // fails the test if missing
  bool Exists(const std::string& name) const;
  // Names of the folder's entries, sorted.
  std::vector<std::string> Names() const;
  // Makes the folder read-only (true) or writable again (false).
  void SetReadOnly(bool readOnly) const;

 private:
  std::string path_;
};

// Forwards every call to another Env (the system's by default); override
// single methods to inject faults or fixed answers.
class ForwardingEnv : public Env {
 public:
  explicit ForwardingEnv(Env& base = SystemEnv()) : base_(base) {}

  int CompareNames(TextView a, TextView b) const override { return base_.CompareNames(a, b); }
  std::string NameSortKey(TextView name) const override { return base_.NameSortKey(name); }
  void AppendNameSortKey(TextView name, std::string& keys) const override { base_.AppendNameSortKey(name, keys); }
  Text DecodeAnsi(std::string_view bytes) const override { return base_.DecodeAnsi(bytes); }
  std::string EncodeAnsi(TextView text) const override { return base_.EncodeAnsi(text); }
  std::unique_ptr<TextConverter> NewTextConverter(std::string_view encoding) const override {
    return base_.NewTextConverter(encoding);
  }
  char16_t DecimalSeparator() const override { return base_.DecimalSeparator(); }
  Text ModuleFileName() const override { return base_.ModuleFileName(); }
  Text TemporaryFolder() const override { return base_.TemporaryFolder(); }
  bool FileExists(const Text& path) const override { return base_.FileExists(path); }
  std::string ReadFile(const Text& path) const override { return base_.ReadFile(path); }
  void WriteFileAtomically(const Text& path, std::string_view bytes) const override {
    base_.WriteFileAtomically(path, bytes);
  }
  std::unique_ptr<WritableFile> CreateFileReplacing(const Text& path) const override {
    return base_.CreateFileReplacing(path);
  }
  std::unique_ptr<WritableFile> CreateNewFile(const Text& path) const override { return base_.CreateNewFile(path); }
  std::vector<Text> FindNames(const Text& pattern) const override { return base_.FindNames(pattern); }
  void MarkAsDownloaded(const Text& path, const Text& url) const override {
    base_.MarkAsDownloaded(path, url);
  }
  LocalDateTime Now() const override { return base_.Now(); }
  FileTime LocalDosTimeToUtc(uint16_t dosDate, uint16_t dosTime) const override {
    return base_.LocalDosTimeToUtc(dosDate, dosTime);
  }
  void OpenWithShell(const Text& path) const override { base_.OpenWithShell(path); }
  void* LoadModuleIcon(const Text& name) const override { return base_.LoadModuleIcon(name); }
  std::unique_ptr<HttpTransport> NewHttpTransport() const override {
    return base_.NewHttpTransport();
  }

 protected:
  Env& base_;
};

// The system Env, but the module file lies in `folder` (so PathExe is that
// folder).
class ModuleEnv : public ForwardingEnv {
 public:
  explicit ModuleEnv(const TempFolder& folder, const std::string& fileName = "velmora.wfx64",
                     Env& base = SystemEnv())
      : ForwardingEnv(base), module_(folder.TextPath(fileName)) {}
  Text ModuleFileName() const override { return module_; }

 private:
  Text module_;
};

// Hands a recorder's callbacks (of one of its sets) and the plugin number
// to a plugin object, as FsInitW does.
void AttachHost(const testing_support::CallbackRecorder& host, TWFXPlugin& plugin, int32_t pluginNr = 7,
                int callbackSet = 0);

// The smallest concrete plugin: the base's behaviour only.
class StubPlugin : public TWFXPlugin {
 public:
  using TWFXPlugin::TWFXPlugin;
  Text GetPluginName() override { return u"Stub"; }
  int32_t ExecuteFile(uintptr_t, wfx::WChar*, const wfx::WChar*) override { return 0; }
  uintptr_t FindFirstFile(wfx::FindDataW&, const wfx::WChar*) override { return wfx::kInvalidHandle; }
  bool Delete(const Text&) override { return false; }
};

// While alive, any write that would make a file of this process larger than
// `bytes` fails (EFBIG) instead of raising SIGXFSZ. Works for root too,
// unlike read-only permissions.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// Runs `action` in a child process where file permissions bind: as root,
// `folder` and everything in it are handed to the user nobody and the
// child becomes that user before it acts; otherwise the child acts as this
// user. Returns what `action` returned, or a text saying why the child
// could not act (it could not drop its rights, it threw, it crashed).
std::string WherePermissionsBind(const TempFolder& folder, const std::function<std::string()>& action);

}  // namespace velmora::testing
