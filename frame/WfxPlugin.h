// What any plugin of the host's file-system interface needs: the host's
// callbacks, the settings and interface texts, the module's folder, the
// current listing, and the two dialogs through which it talks to the user.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/Env.h"
#include "frame/ObjectIni.h"
#include "frame/ObjectLines.h"
#include "frame/StringList.h"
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
  virtual uint32_t FindFirstFile(wfx::FindDataW& FindData, const wfx::WChar* Path) = 0;
  virtual bool Delete(const Text& RemoteName) = 0;

  // Full file name of the plugin module.
  Text GetDLLPathName() const { return env_.ModuleFileName(); }
  // A message box through the host (request type RT_MsgOK).
  void TCShowMessage(const Text& Title, const Text& Message);
  // Asks for a line of text; `Value` holds the host's answer afterwards
  // (also after a cancel). True when the user confirmed.
  bool Input(const Text& Title, const Text& Question, Text& Value, int32_t InputType);

  wfx::RequestProc EnterText = nullptr;
  int32_t PluginNumber = 0;
  wfx::ProgressProc ProgressBar = nullptr;
  wfx::LogProc LogProc = nullptr;
  std::unique_ptr<TLines> Strings;
  std::unique_ptr<TIni> ini;
  Text PathExe;
  Text LocalFile;
  Text RemoteFile;
  FileTime FileDate;
  int32_t FLIndex = 0;
  SortedStringList FileList;
  Text CurrentPath;
  // The setting "Language" when it named no plain file name (set at load,
  // reported once the host's callbacks are known).
  Text RefusedLanguage;

  Env& env() const { return env_; }

 protected:
  // One report through the progress callback with RemoteFile and LocalFile;
  // returns the host's answer (non-zero: the user wants to stop).
  int32_t ReportProgress(int32_t percentDone);

 private:
  Env& env_;
};

}  // namespace velmora
