// The plugin's exports as a host sees them: the function types it casts the
// results of GetProcAddress to, and the table of all twenty names. Written
// from the host's side with the system's own types (WIN32_FIND_DATAW, HICON),
// independent of the plugin's declarations, so a layout mismatch shows up.
#pragma once

#include <windows.h>

#include <array>

namespace velmora::harness {

// Host callbacks, Unicode forms.
using ProgressProcW = int(__stdcall*)(int pluginNr, const WCHAR* sourceName,
                                      const WCHAR* targetName, int percentDone);
using LogProcW = void(__stdcall*)(int pluginNr, int msgType, const WCHAR* logString);
using RequestProcW = BOOL(__stdcall*)(int pluginNr, int requestType, const WCHAR* customTitle,
                                      const WCHAR* customText, WCHAR* returnedText, int maxLen);
using CryptProcW = int(__stdcall*)(int pluginNr, int cryptoNr, int mode, WCHAR* connectionName, WCHAR* password,
                                   int maxLen);
// Host callbacks, ANSI forms (only handed to the ANSI FsInit stub).
using ProgressProcA = int(__stdcall*)(int, const char*, const char*, int);
using LogProcA = void(__stdcall*)(int, int, const char*);
using RequestProcA = BOOL(__stdcall*)(int, int, const char*, const char*, char*, int);

struct WfxExports {
  int(__stdcall* FsInitW)(int, ProgressProcW, LogProcW, RequestProcW) = nullptr;
  void(__stdcall* FsGetDefRootName)(char* name, int maxLen) = nullptr;
  void(__stdcall* FsStatusInfoW)(const WCHAR* remoteDir, int startEnd, int operation) = nullptr;
  HANDLE(__stdcall* FsFindFirstW)(const WCHAR* path, WIN32_FIND_DATAW* findData) = nullptr;
  BOOL(__stdcall* FsFindNextW)(HANDLE handle, WIN32_FIND_DATAW* findData) = nullptr;
  int(__stdcall* FsFindClose)(HANDLE handle) = nullptr;
  int(__stdcall* FsExecuteFileW)(HWND mainWin, WCHAR* remoteName, const WCHAR* verb) = nullptr;
  BOOL(__stdcall* FsDeleteFileW)(const WCHAR* remoteName) = nullptr;
  int(__stdcall* FsGetFileW)(const WCHAR* remoteName, WCHAR* localName, int copyFlags,
                             void* remoteInfo) = nullptr;
  int(__stdcall* FsExtractCustomIconW)(const WCHAR* remoteName, int extractFlags,
                                       HICON* icon) = nullptr;
  int(__stdcall* FsGetBackgroundFlags)() = nullptr;
  void(__stdcall* FsSetCryptCallbackW)(CryptProcW crypt, int cryptoNr, int flags) = nullptr;

  int(__stdcall* FsInit)(int, ProgressProcA, LogProcA, RequestProcA) = nullptr;
  HANDLE(__stdcall* FsFindFirst)(const char* path, WIN32_FIND_DATAA* findData) = nullptr;
  BOOL(__stdcall* FsFindNext)(HANDLE handle, WIN32_FIND_DATAA* findData) = nullptr;
  int(__stdcall* FsExecuteFile)(HWND mainWin, char* remoteName, const char* verb) = nullptr;
  BOOL(__stdcall* FsDeleteFile)(const char* remoteName) = nullptr;
  int(__stdcall* FsGetFile)(const char* remoteName, char* localName, int copyFlags,
                            void* remoteInfo) = nullptr;
  void(__stdcall* FsStatusInfo)(const char* remoteDir, int startEnd, int operation) = nullptr;
  int(__stdcall* FsExtractCustomIcon)(const char* remoteName, int extractFlags,
                                      HICON* icon) = nullptr;
};

// Every name the module must export, in the order of WfxExports.
constexpr std::array<const char*, 20> kExportNames = {
    "FsInitW",        "FsGetDefRootName", "FsStatusInfoW", "FsFindFirstW",
    "FsFindNextW",    "FsFindClose",      "FsExecuteFileW", "FsDeleteFileW",
    "FsGetFileW",     "FsExtractCustomIconW", "FsGetBackgroundFlags", "FsSetCryptCallbackW",
    "FsInit",         "FsFindFirst",      "FsFindNext",    "FsExecuteFile",
    "FsDeleteFile",   "FsGetFile",        "FsStatusInfo",  "FsExtractCustomIcon",
};

// Values of the interface that the harness prints by name.
constexpr int kRequestUrl = 7;
constexpr int kRequestMsgOk = 8;
constexpr int kExecOk = 0;
constexpr int kExecError = 1;
constexpr int kExecYourself = -1;
constexpr int kExecSymlink = -2;
constexpr int kStatusStart = 0;
constexpr int kStatusEnd = 1;
constexpr int kStatusOpGetMulti = 3;

}  // namespace velmora::harness
