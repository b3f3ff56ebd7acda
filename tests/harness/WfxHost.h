// A host for one plugin module: loads it with LoadLibraryW, resolves every
// export with GetProcAddress, hooks its shell hand-off, and calls the exports
// with buffers as the file manager passes them, plus guard units behind each
// buffer so that a write past its end is seen. FreeLibrary at destruction.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ShellHook.h"
#include "WfxExports.h"
#include "tests/support/CallbackRecorder.h"

namespace velmora::harness {

using testing_support::Answer;
using testing_support::CallbackRecorder;
using testing_support::LogCall;
using testing_support::ProgressCall;
using testing_support::RequestCall;

// The host's remote-name buffers hold MAX_PATH units, terminator included.
constexpr size_t kHostPathUnits = 260;
constexpr size_t kGuardUnits = 16;

struct FindRecord {
  std::wstring name;
  bool nameTerminated = true;  // a zero inside cFileName
  uint64_t size = 0;
  uint64_t created = 0, accessed = 0, written = 0;
  uint32_t attributes = 0;
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

struct Listing {
  HANDLE firstHandle = INVALID_HANDLE_VALUE;  // raw result of FsFindFirstW
  DWORD firstError = 0;                       // GetLastError after an invalid handle
  std::vector<FindRecord> entries;            // the first record and every further one
  std::vector<BOOL> nextResults;              // each raw result of FsFindNextW
  bool closed = false;                        // FsFindClose was called
  int closeResult = 0;
  bool Valid() const { return firstHandle != INVALID_HANDLE_VALUE; }
  std::vector<std::wstring> Names() const;
};

struct ExecResult {
  int result = 0;
  std::wstring buffer;      // the remote-name buffer afterwards, up to its first zero
  bool terminated = true;   // a zero within the 260 units
  bool guardIntact = true;  // nothing written past the 260 units
};

struct RootNameResult {
  std::string name;          // bytes before the first zero within the size
  bool terminated = false;   // a zero was written within the size
  bool guardIntact = true;   // nothing written past the size
  std::vector<unsigned char> bytes;  // the buffer's bytes within the size
};

struct IconResult {
  int result = 0;
  bool handleWritten = false;
  HICON icon = nullptr;
};

class WfxHost {
 public:
  explicit WfxHost(std::wstring modulePath);
  ~WfxHost();
  WfxHost(const WfxHost&) = delete;
  WfxHost& operator=(const WfxHost&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  DWORD LoadError() const { return loadError_; }
  HMODULE Module() const { return module_; }
  const std::wstring& ModulePath() const { return modulePath_; }
  const WfxExports& Api() const { return api_; }
  // Names of exports that GetProcAddress did not find.
  const std::vector<std::string>& MissingExports() const { return missing_; }
  // Import slots redirected to the shell recorder.
  int ShellSlotsPatched() const { return shellSlots_; }

  CallbackRecorder& Callbacks() { return callbacks_; }
  const std::vector<ShellCall>& ShellCalls() const { return ShellHook::Calls(); }

  // FsInitW with the functions of one callback set.
  int Init(int pluginNr = 1, int callbackSet = 0);
  RootNameResult RootName(int bufferSize);
  void StatusInfo(const std::wstring& remoteDir, int startEnd, int operation);
  // FsFindFirstW, FsFindNextW until false (at most maxEntries), FsFindClose.
  Listing ListFolder(const std::wstring& path, size_t maxEntries = 100000);
  ExecResult Execute(const std::wstring& remoteName, const std::wstring& verb = L"open");
  int GetFile(const std::wstring& remoteName, const std::wstring& localName, int copyFlags = 0);
  BOOL Delete(const std::wstring& remoteName);
  IconResult Icon(const std::wstring& remoteName, int extractFlags = 0);

 private:
  std::wstring modulePath_;
  CallbackRecorder callbacks_;
  HMODULE module_ = nullptr;
  DWORD loadError_ = 0;
  WfxExports api_;
  std::vector<std::string> missing_;
  int shellSlots_ = 0;
};

}  // namespace velmora::harness
