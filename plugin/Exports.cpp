// The exported functions of the host's file-system plugin interface. Each
// forwards to the plugin object; none lets an exception reach the host.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "frame/Error.h"
#include "frame/WfxTypes.h"
#include "plugin/HostPaths.h"
#include "plugin/PluginInstance.h"
#include "plugin/Trace.h"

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
// export answers its failure value. Without a plugin object (its
// construction failed at load) every export answers its failure value too.
// No lock: the plugin object serves calls from several threads at once, and
// calls the host makes from inside its own callbacks.
template <typename Result, typename Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
  if (PluginInstance == nullptr) return onFailure;
  try {
    return body();
  } catch (const velmora::Error& error) {
    try {
      PluginInstance->TCShowMessage(Text(), error.Message());
    } catch (...) {
    }
  } catch (const std::exception& error) {
    try {
      PluginInstance->TCShowMessage(Text(), velmora::MessageOf(error));
    } catch (...) {
    }
  } catch (...) {
  }
  return onFailure;
}

Text TextOf(const WChar* s) { return s ? Text(s) : Text(); }

namespace hostpath = velmora::hostpath;

// The entry name of a find record, in the host's form.
void NameToHost(wfx::FindDataW* data) {
  if (data) hostpath::SwapInPlace(data->cFileName, wfx::kMaxPath);
}

// The host's handle for a listing: the invalid one has all bits set.
void* FindHandle(uintptr_t value) {
  return value == wfx::kInvalidHandle ? reinterpret_cast<void*>(~uintptr_t{0}) : reinterpret_cast<void*>(value);
}
uintptr_t ListingOf(void* handle) { return reinterpret_cast<uintptr_t>(handle); }

constexpr int32_t kTrue = -1;  // BOOL answers have all bits set for true

using velmora::trace::Arg;

// The name handed back in a find record, for the trace.
std::string FoundName(const wfx::FindDataW* data, bool found) {
  return found && data ? Arg(data->cFileName) : std::string("(none)");
}

// A found record's attributes, size and last write time (100 ns units
// since 1601), on a trace line of its own, so readers of the lines above
// keep them as they are.
void TraceRecord(const wfx::FindDataW* data, bool found) {
  if (!found || !data) return;
  const uint64_t size = (uint64_t{data->nFileSizeHigh} << 32) | data->nFileSizeLow;
  const uint64_t written = (uint64_t{data->ftLastWriteTime.dwHighDateTime} << 32) | data->ftLastWriteTime.dwLowDateTime;
  char line[96];
  std::snprintf(line, sizeof line, "  record attr=0x%x size=%llu written=%llu",
                static_cast<unsigned>(data->dwFileAttributes), static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(written));
  velmora::trace::Write(line);
}

}  // namespace

// --- Frame ------------------------------------------------------------------

WFX_EXPORT int32_t WFX_CALL FsInitW(int32_t PluginNr, wfx::ProgressProc pProgressProc,
                                    wfx::LogProc pLogProc, wfx::RequestProc pRequestProc) {
  if (velmora::trace::On()) velmora::trace::Write("FsInitW nr=" + Arg(PluginNr));
  if (PluginInstance == nullptr) {
    // The object could not be built at load (a Linux host's load cannot be
    // made to fail, as the Windows module's does): the user is told why,
    // and the host that the start failed.
    try {
      const Text why = velmora::PluginLoadFailure();
      if (pRequestProc && !why.empty()) {
        wfx::WChar scratch[wfx::kInputBufferSize] = {};
        pRequestProc(PluginNr, wfx::RT_MsgOK, u"", why.c_str(), scratch, wfx::kInputBufferSize);
      }
    } catch (...) {
    }
    return -1;
  }
  return Guarded<int32_t>(0, [&] {
    PluginInstance->SetHost(PluginNr, pProgressProc, pLogProc, pRequestProc);
    PluginInstance->Init();
    return 0;
  });
}

WFX_EXPORT void WFX_CALL FsGetDefRootName(char* DefRootName, int32_t maxlen) {
  if (velmora::trace::On()) velmora::trace::Write("FsGetDefRootName maxlen=" + Arg(maxlen));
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
  if (velmora::trace::On()) {
    velmora::trace::Write("FsStatusInfoW dir=" + Arg(RemoteDir) + " phase=" + Arg(InfoStartEnd) +
                          " op=" + Arg(InfoOperation));
  }
  Guarded<int>(0, [&] {
    PluginInstance->StatusInfo(InfoStartEnd, InfoOperation);
    return 0;
  });
}

// The host's password store: Total Commander and Double Commander hand it
// over once, after FsInitW.
WFX_EXPORT void WFX_CALL FsSetCryptCallbackW(wfx::CryptProc pCryptProc, int32_t CryptoNr, int32_t Flags) {
  if (velmora::trace::On()) {
    velmora::trace::Write("FsSetCryptCallbackW nr=" + Arg(CryptoNr) + " flags=" + Arg(Flags));
  }
  Guarded<int>(0, [&] {
    PluginInstance->SetPasswordStore(pCryptProc, CryptoNr, Flags);
    return 0;
  });
}

// --- Listing ----------------------------------------------------------------

WFX_EXPORT void* WFX_CALL FsFindFirstW(const WChar* Path, wfx::FindDataW* FindData) {
  void* handle = Guarded<void*>(FindHandle(wfx::kInvalidHandle), [&] {
    const Text path = hostpath::FromHost(Path);
    const uintptr_t listing = PluginInstance->FindFirstFile(*FindData, path.c_str());
    if (listing != wfx::kInvalidHandle) NameToHost(FindData);
    return FindHandle(listing);
  });
  if (velmora::trace::On()) {
    const bool found = handle != FindHandle(wfx::kInvalidHandle);
    velmora::trace::Write("FsFindFirstW path=" + Arg(Path) + " found=" + FoundName(FindData, found));
    TraceRecord(FindData, found);
  }
  return handle;
}

WFX_EXPORT int32_t WFX_CALL FsFindNextW(void* Hdl, wfx::FindDataW* FindData) {
  const int32_t more =
      Guarded<int32_t>(0, [&] {
        if (!PluginInstance->FindNextFile(ListingOf(Hdl), *FindData)) return 0;
        NameToHost(FindData);
        return kTrue;
      });
  if (velmora::trace::On()) {
    velmora::trace::Write("FsFindNextW found=" + FoundName(FindData, more != 0));
    TraceRecord(FindData, more != 0);
  }
  return more;
}

WFX_EXPORT int32_t WFX_CALL FsFindClose(void* Hdl) {
  if (velmora::trace::On()) velmora::trace::Write("FsFindClose");
  return Guarded<int32_t>(0, [&] {
    PluginInstance->FindClose(ListingOf(Hdl));
    return 0;
  });
}

// --- Commands and copies ------------------------------------------------------

WFX_EXPORT int32_t WFX_CALL FsExecuteFileW(void* MainWin, WChar* RemoteName, const WChar* Verb) {
  if (velmora::trace::On()) {
    velmora::trace::Write("FsExecuteFileW name=" + Arg(RemoteName) + " verb=" + Arg(Verb));
  }
  return Guarded<int32_t>(wfx::FS_EXEC_ERROR, [&] {
    // The buffer is read and may be rewritten (the path to follow): it is
    // in the core's form during the call and in the host's form after it.
    hostpath::SwapInPlace(RemoteName, wfx::kMaxPath);
    struct BackToHost {
      WChar* buffer;
      ~BackToHost() { hostpath::SwapInPlace(buffer, wfx::kMaxPath); }
    } backToHost{RemoteName};
    return PluginInstance->ExecuteFile(reinterpret_cast<uintptr_t>(MainWin), RemoteName,
                                       Verb ? Verb : u"");
  });
}

WFX_EXPORT int32_t WFX_CALL FsDeleteFileW(const WChar* RemoteName) {
  if (velmora::trace::On()) velmora::trace::Write("FsDeleteFileW name=" + Arg(RemoteName));
  return Guarded<int32_t>(0, [&] { return PluginInstance->Delete(hostpath::FromHost(RemoteName)) ? kTrue : 0; });
}

WFX_EXPORT int32_t WFX_CALL FsGetFileW(const WChar* RemoteName, WChar* LocalName,
                                       int32_t CopyFlags, void* RemoteInfo) {
  if (velmora::trace::On()) {
    velmora::trace::Write("FsGetFileW name=" + Arg(RemoteName) + " local=" + Arg(LocalName) +
                          " flags=" + Arg(CopyFlags));
  }
  return Guarded<int32_t>(wfx::FS_FILE_READERROR, [&] {
    // The local name is a path of this system and stays as it is.
    return PluginInstance->GetFile(hostpath::FromHost(RemoteName), TextOf(LocalName), CopyFlags);
  });
}

WFX_EXPORT int32_t WFX_CALL FsExtractCustomIconW(const WChar* RemoteName, int32_t ExtractFlags,
                                                 void** TheIcon) {
  if (velmora::trace::On()) {
    velmora::trace::Write("FsExtractCustomIconW name=" + Arg(RemoteName) + " flags=" + Arg(ExtractFlags));
  }
  return Guarded<int32_t>(wfx::FS_ICON_USEDEFAULT, [&] {
    void* icon = nullptr;
    const int32_t result = PluginInstance->GetIcon(hostpath::FromHost(RemoteName), icon);
    if (result == wfx::FS_ICON_EXTRACTED && TheIcon) *TheIcon = icon;
    return result;
  });
}

// --- What the host may run on threads of its own -----------------------------

// Downloads may run on the host's worker threads while the panels go on
// listing: every call keeps its own state, and no lock is held across the
// network.
WFX_EXPORT int32_t WFX_CALL FsGetBackgroundFlags() {
  if (velmora::trace::On()) velmora::trace::Write("FsGetBackgroundFlags");
  return wfx::BG_DOWNLOAD;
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
