// The exported functions of the host's file-system plugin interface. Each
// forwards to the plugin object; none lets an exception reach the host.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "frame/Error.h"
#include "frame/WfxTypes.h"
#include "plugin/PluginInstance.h"

#if defined(_WIN32)
#define WFX_EXPORT extern "C" __declspec(dllexport)
#else
#define WFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using velmora::PluginInstance;
using velmora::Text;
using wfx::WChar;

namespace {

// Last line of defence at the module's boundary: an error that got this
// far is shown to the user (empty title, as every error report) and the
// export answers its failure value.
template <typename Result, typename Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (const velmora::Error& error) {
    try {
      PluginInstance->TCShowMessage(Text(), error.Message());
    } catch (...) {
    }
  } catch (const std::exception& error) {
    try {
      PluginInstance->TCShowMessage(Text(), velmora::FromUtf8(error.what()));
    } catch (...) {
    }
  } catch (...) {
  }
  return onFailure;
}

Text TextOf(const WChar* s) { return s ? Text(s) : Text(); }

void* FindHandle(uint32_t value) {
  // The listing answers 0 or the invalid handle, whose bits are all set.
  return value == wfx::kInvalidHandle ? reinterpret_cast<void*>(~uintptr_t{0}) : nullptr;
}

constexpr int32_t kTrue = -1;  // BOOL answers have all bits set for true

}  // namespace

// --- Frame ------------------------------------------------------------------

WFX_EXPORT int32_t WFX_CALL FsInitW(int32_t PluginNr, wfx::ProgressProc pProgressProc,
                                    wfx::LogProc pLogProc, wfx::RequestProc pRequestProc) {
  return Guarded<int32_t>(0, [&] {
    PluginInstance->PluginNumber = PluginNr;
    PluginInstance->EnterText = pRequestProc;
    PluginInstance->ProgressBar = pProgressProc;
    PluginInstance->LogProc = pLogProc;
    PluginInstance->Init();
    return 0;
  });
}

WFX_EXPORT void WFX_CALL FsGetDefRootName(char* DefRootName, int32_t maxlen) {
  Guarded<int>(0, [&] {
    if (!DefRootName || maxlen < 1) return 0;
    const std::string name = PluginInstance->env().EncodeAnsi(PluginInstance->GetPluginName());
    const size_t count = std::min<size_t>(name.size(), static_cast<size_t>(maxlen) - 1);
    std::memcpy(DefRootName, name.data(), count);
    DefRootName[count] = '\0';
    return 0;
  });
}

WFX_EXPORT void WFX_CALL FsStatusInfoW(const WChar* RemoteDir, int32_t InfoStartEnd,
                                       int32_t InfoOperation) {
  Guarded<int>(0, [&] {
    PluginInstance->StatusInfo(InfoStartEnd, InfoOperation);
    return 0;
  });
}

// --- Listing ----------------------------------------------------------------

WFX_EXPORT void* WFX_CALL FsFindFirstW(const WChar* Path, wfx::FindDataW* FindData) {
  return Guarded<void*>(FindHandle(wfx::kInvalidHandle), [&] {
    return FindHandle(PluginInstance->FindFirstFile(*FindData, Path ? Path : u""));
  });
}

WFX_EXPORT int32_t WFX_CALL FsFindNextW(void* Hdl, wfx::FindDataW* FindData) {
  return Guarded<int32_t>(0, [&] { return PluginInstance->FindNextFile(*FindData) ? kTrue : 0; });
}

WFX_EXPORT int32_t WFX_CALL FsFindClose(void* Hdl) { return 0; }

// --- Commands and copies ------------------------------------------------------

WFX_EXPORT int32_t WFX_CALL FsExecuteFileW(void* MainWin, WChar* RemoteName, const WChar* Verb) {
  return Guarded<int32_t>(wfx::FS_EXEC_ERROR, [&] {
    return PluginInstance->ExecuteFile(reinterpret_cast<uintptr_t>(MainWin), RemoteName,
                                       Verb ? Verb : u"");
  });
}

WFX_EXPORT int32_t WFX_CALL FsDeleteFileW(const WChar* RemoteName) {
  return Guarded<int32_t>(0, [&] { return PluginInstance->Delete(TextOf(RemoteName)) ? kTrue : 0; });
}

WFX_EXPORT int32_t WFX_CALL FsGetFileW(const WChar* RemoteName, WChar* LocalName,
                                       int32_t CopyFlags, void* RemoteInfo) {
  return Guarded<int32_t>(wfx::FS_FILE_READERROR, [&] {
    return PluginInstance->GetFile(TextOf(RemoteName), TextOf(LocalName));
  });
}

WFX_EXPORT int32_t WFX_CALL FsExtractCustomIconW(const WChar* RemoteName, int32_t ExtractFlags,
                                                 void** TheIcon) {
  return Guarded<int32_t>(wfx::FS_ICON_USEDEFAULT, [&] {
    void* icon = nullptr;
    const int32_t result = PluginInstance->GetIcon(TextOf(RemoteName), icon);
    if (result == wfx::FS_ICON_EXTRACTED && TheIcon) *TheIcon = icon;
    return result;
  });
}

// --- ANSI forms: inert, fixed answers -----------------------------------------

WFX_EXPORT int32_t WFX_CALL FsInit(int32_t, void*, void*, void*) { return -1; }
WFX_EXPORT void* WFX_CALL FsFindFirst(const char*, void*) { return nullptr; }
WFX_EXPORT int32_t WFX_CALL FsFindNext(void*, void*) { return 0; }
WFX_EXPORT int32_t WFX_CALL FsExecuteFile(void*, char*, const char*) { return wfx::FS_EXEC_ERROR; }
WFX_EXPORT int32_t WFX_CALL FsDeleteFile(const char*) { return 0; }
WFX_EXPORT int32_t WFX_CALL FsGetFile(const char*, char*, int32_t, void*) { return wfx::FS_FILE_OK; }
WFX_EXPORT void WFX_CALL FsStatusInfo(const char*, int32_t, int32_t) {}
WFX_EXPORT int32_t WFX_CALL FsExtractCustomIcon(const char*, int32_t, void*) {
  return wfx::FS_ICON_USEDEFAULT;
}
