// What any plugin of the host's file-system interface needs: the host's
// callbacks, the settings and interface texts, the module's folder, and the
// two dialogs through which it talks to the user. The host may call from
// several threads, and from inside one of its own callbacks: everything
// here may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "frame/Env.h"
#include "frame/ObjectIni.h"
#include "frame/ObjectLines.h"
#include "frame/Text.h"
#include "frame/WfxTypes.h"

namespace velmora {

class TWFXPlugin {
 public:
  // Reads the settings file and the chosen language file; throws when
  // either exists but cannot be read.
  explicit TWFXPlugin(Env& env);
  virtual ~TWFXPlugin();
  TWFXPlugin(const TWFXPlugin&) = delete;
  TWFXPlugin& operator=(const TWFXPlugin&) = delete;

  virtual Text GetPluginName() = 0;
  virtual int32_t ExecuteFile(uintptr_t MainWin, wfx::WChar* RemoteName, const wfx::WChar* Verb) = 0;
  // A listing of the folder `Path`: a handle for FindNextFile and
  // FindClose, or wfx::kInvalidHandle when the folder has no entries.
  virtual uintptr_t FindFirstFile(wfx::FindDataW& FindData, const wfx::WChar* Path) = 0;
  virtual bool Delete(const Text& RemoteName) = 0;

  // Full file name of the plugin module.
  Text GetDLLPathName() const { return env_.ModuleFileName(); }
  // The host's callbacks and number, as FsInitW hands them over.
  void SetHost(int32_t pluginNumber, wfx::ProgressProc progress, wfx::LogProc log, wfx::RequestProc request);
  // A message box through the host (request type RT_MsgOK).
  void TCShowMessage(const Text& Title, const Text& Message);
  // Asks for a line of text; `Value` holds the host's answer afterwards
  // (also after a cancel). True when the user confirmed.
  bool Input(const Text& Title, const Text& Question, Text& Value, int32_t InputType);
  // One report through the progress callback; returns the host's answer
  // (non-zero: the user wants to stop).
  int32_t ReportProgress(const Text& source, const Text& target, int32_t percentDone);
  // A yes-or-no question (request type RT_MsgYesNo): true for yes.
  bool Confirm(const Text& Title, const Text& Question);

  // The host's password store, as FsSetCryptCallbackW hands it over.
  void SetPasswordStore(wfx::CryptProc crypt, int32_t cryptoNumber, int32_t flags);
  bool HasPasswordStore() const;
  // Keeps `secret` under `name`; true when the store took it.
  bool StorePassword(const Text& name, const Text& secret);
  // The secret kept under `name`: silently where the user has given the
  // master password already, else (`mayAsk`) after the host asked for it.
  std::optional<Text> LoadPassword(const Text& name, bool mayAsk);
  void DeletePassword(const Text& name);

  std::unique_ptr<TLines> Strings;
  std::unique_ptr<TIni> ini;
  Text PathExe;  // the module's folder, ending with its separator

  Env& env() const { return env_; }

 protected:
  // The setting "Language" when it named no plain file name (found at load,
  // reported once the host's callbacks are known); empty otherwise.
  Text TakeRefusedLanguage();

 private:
  struct HostCallbacks {
    wfx::RequestProc request = nullptr;
    int32_t pluginNumber = 0;
    wfx::ProgressProc progress = nullptr;
    wfx::LogProc log = nullptr;
    wfx::CryptProc crypt = nullptr;
    int32_t cryptoNumber = 0;
  };
  // One call of the password store with `name` and a buffer holding
  // `secret`; the store's answer, and the buffer's text afterwards.
  int32_t Crypt(int32_t mode, const Text& name, Text& secret);
  // The callbacks as they stand now; never called with the lock held, as a
  // callback may call back into the plugin.
  HostCallbacks Host() const;

  Env& env_;
  mutable std::mutex hostMutex_;
  HostCallbacks host_;
  Text refusedLanguage_;
};

}  // namespace velmora
