// Shared helpers of the native unit tests:
//  - TempFolder: a fresh folder under /tmp with byte-exact file helpers,
//    removed with its content at the end;
//  - ForwardingEnv / ModuleEnv: the real system Env with single methods
//    replaced (ModuleEnv reports a module file inside a test folder, so a
//    plugin built on it keeps its settings and language files there);
//  - HostCallbacks: recording request/progress/log callbacks with scripted
//    answers, attachable to any plugin object;
//  - StubPlugin: the smallest concrete TWFXPlugin;
//  - FileSizeLimit: makes writes fail part-way, to test atomic replacement.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "frame/Env.h"
#include "frame/HttpTransport.h"
#include "frame/Text.h"
#include "frame/WfxPlugin.h"
#include "frame/WfxTypes.h"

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
  // The same as UTF-16, with '/' (native) or '\' (as the plugin builds paths).
  Text TextPath(const std::string& name) const;
  Text BackslashPath(const std::string& name) const;
  // The folder with a trailing backslash: what PathExe is for a ModuleEnv.
  Text BackslashFolder() const;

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
  Text DecodeAnsi(std::string_view bytes) const override { return base_.DecodeAnsi(bytes); }
  std::string EncodeAnsi(TextView text) const override { return base_.EncodeAnsi(text); }
  std::unique_ptr<TextConverter> NewTextConverter(std::string_view encoding) const override {
    return base_.NewTextConverter(encoding);
  }
  char16_t DecimalSeparator() const override { return base_.DecimalSeparator(); }
  Text ModuleFileName() const override { return base_.ModuleFileName(); }
  bool FileExists(const Text& path) const override { return base_.FileExists(path); }
  std::string ReadFile(const Text& path) const override { return base_.ReadFile(path); }
  void WriteFileAtomically(const Text& path, std::string_view bytes) const override {
    base_.WriteFileAtomically(path, bytes);
  }
  std::unique_ptr<WritableFile> CreateFileReplacing(const Text& path) const override {
    return base_.CreateFileReplacing(path);
  }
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
// folder, written with backslashes like every module path).
class ModuleEnv : public ForwardingEnv {
 public:
  explicit ModuleEnv(const TempFolder& folder, const std::string& fileName = "velmora.wfx64",
                     Env& base = SystemEnv())
      : ForwardingEnv(base), module_(folder.BackslashPath(fileName)) {}
  Text ModuleFileName() const override { return module_; }

 private:
  Text module_;
};

// One call of the request callback, as the plugin made it.
struct RequestCall {
  int32_t pluginNr = 0;
  int32_t requestType = 0;
  Text title;
  Text text;
  Text bufferIn;  // the answer buffer's content up to its first zero
  int32_t maxLen = 0;
  bool titleWasNull = false;
  bool textWasNull = false;
};

// What the scripted host answers to one request.
struct RequestAnswer {
  int32_t result = 1;  // non-zero: the user confirmed
  // Units written into the answer buffer (at most maxLen of them, with a
  // terminating zero when room is left); unset: the buffer is not touched.
  bool writes = false;
  Text text;

  static RequestAnswer Confirm(Text answer) { return {1, true, std::move(answer)}; }
  static RequestAnswer Cancel() { return {0, false, Text()}; }
  static RequestAnswer Ok() { return {1, false, Text()}; }
};

struct ProgressCall {
  int32_t pluginNr = 0;
  Text source;
  Text target;
  int32_t percent = 0;
};

// Recording host callbacks. While an object lives it is the one the static
// callbacks report to (the callbacks are plain function pointers, as the
// host hands them over). Requests without a scripted answer get Ok().
class HostCallbacks {
 public:
  HostCallbacks();
  ~HostCallbacks();
  HostCallbacks(const HostCallbacks&) = delete;
  HostCallbacks& operator=(const HostCallbacks&) = delete;

  // Stores the callbacks and the number in the plugin, as FsInitW does.
  void Attach(TWFXPlugin& plugin, int32_t pluginNr = 7) const;

  static int32_t WFX_CALL Request(int32_t pluginNr, int32_t requestType, const wfx::WChar* title,
                                  const wfx::WChar* text, wfx::WChar* returned, int32_t maxLen);
  static int32_t WFX_CALL Progress(int32_t pluginNr, const wfx::WChar* source,
                                   const wfx::WChar* target, int32_t percent);
  static void WFX_CALL Log(int32_t pluginNr, int32_t msgType, const wfx::WChar* text);

  std::deque<RequestAnswer> answers;
  std::vector<RequestCall> requests;
  std::vector<ProgressCall> progress;
  int32_t progressAnswer = 0;  // non-zero: the "user" asks to stop
  int logCalls = 0;

 private:
  HostCallbacks* previous_;
};

// The smallest concrete plugin: the base's behaviour only.
class StubPlugin : public TWFXPlugin {
 public:
  using TWFXPlugin::TWFXPlugin;
  Text GetPluginName() override { return u"Stub"; }
  int32_t ExecuteFile(uintptr_t, wfx::WChar*, const wfx::WChar*) override { return 0; }
  uint32_t FindFirstFile(wfx::FindDataW&, const wfx::WChar*) override { return wfx::kInvalidHandle; }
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

// True when file permissions do not bind this process (root).
bool PermissionsIgnored();

}  // namespace velmora::testing
