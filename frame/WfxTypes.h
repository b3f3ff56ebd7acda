// The host's file-system plugin interface, as far as this plugin uses it:
// calling convention, callback types, the values of requests and results,
// and the find record handed back for each listed entry.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define WFX_CALL __stdcall
#else
#define WFX_CALL
#endif

namespace wfx {

using WChar = char16_t;

using ProgressProc = int32_t(WFX_CALL*)(int32_t pluginNr, const WChar* sourceName,
                                        const WChar* targetName, int32_t percentDone);
using LogProc = void(WFX_CALL*)(int32_t pluginNr, int32_t msgType, const WChar* logString);
using RequestProc = int32_t(WFX_CALL*)(int32_t pluginNr, int32_t requestType,
                                       const WChar* customTitle, const WChar* customText,
                                       WChar* returnedText, int32_t maxLen);

// The host's password store (Total Commander's and Double Commander's,
// behind the user's master password).
using CryptProc = int32_t(WFX_CALL*)(int32_t pluginNr, int32_t cryptoNr, int32_t mode, WChar* connectionName,
                                     WChar* password, int32_t maxLen);

// Request types.
constexpr int32_t RT_UserName = 1;
constexpr int32_t RT_Password = 2;
constexpr int32_t RT_UserNameFirewall = 4;
constexpr int32_t RT_PasswordFirewall = 5;
constexpr int32_t RT_URL = 7;
constexpr int32_t RT_MsgOK = 8;
constexpr int32_t RT_MsgYesNo = 9;

// Password store modes, and its flag for a master password already set.
constexpr int32_t FS_CRYPT_SAVE_PASSWORD = 1;
constexpr int32_t FS_CRYPT_LOAD_PASSWORD = 2;
constexpr int32_t FS_CRYPT_LOAD_PASSWORD_NO_UI = 3;  // only once the master password was given
constexpr int32_t FS_CRYPT_DELETE_PASSWORD = 6;
constexpr int32_t FS_CRYPTOPT_MASTERPASS_SET = 1;

// FsExecuteFile results.
constexpr int32_t FS_EXEC_OK = 0;
constexpr int32_t FS_EXEC_ERROR = 1;
constexpr int32_t FS_EXEC_YOURSELF = -1;
constexpr int32_t FS_EXEC_SYMLINK = -2;

// FsGetFile results.
constexpr int32_t FS_FILE_OK = 0;
constexpr int32_t FS_FILE_EXISTS = 1;
constexpr int32_t FS_FILE_NOTFOUND = 2;
constexpr int32_t FS_FILE_READERROR = 3;
constexpr int32_t FS_FILE_WRITEERROR = 4;
constexpr int32_t FS_FILE_USERABORT = 5;
constexpr int32_t FS_FILE_NOTSUPPORTED = 6;

// FsGetFile copy flags.
constexpr int32_t FS_COPYFLAGS_OVERWRITE = 1;
constexpr int32_t FS_COPYFLAGS_RESUME = 2;
constexpr int32_t FS_COPYFLAGS_MOVE = 4;

// FsGetBackgroundFlags: what the host may run on a thread of its own.
constexpr int32_t BG_DOWNLOAD = 1;

// The find record's attribute of a folder the host enters by itself.
constexpr uint32_t kDirectoryAttribute = 0x10;  // FILE_ATTRIBUTE_DIRECTORY

// FsExtractCustomIcon results.
constexpr int32_t FS_ICON_USEDEFAULT = 0;
constexpr int32_t FS_ICON_EXTRACTED = 1;

// FsStatusInfo phases and operations.
constexpr int32_t FS_STATUS_START = 0;
constexpr int32_t FS_STATUS_END = 1;
constexpr int32_t FS_STATUS_OP_GET_SINGLE = 2;
constexpr int32_t FS_STATUS_OP_GET_MULTI = 3;
constexpr int32_t FS_STATUS_OP_SYNC_GET = 16;
constexpr int32_t FS_STATUS_OP_GET_MULTI_THREAD = 19;

// Buffers of the host: remote names hold MAX_PATH units with the terminator.
constexpr size_t kMaxPath = 260;
// Both dialog operations use a 256-unit answer buffer.
constexpr int32_t kInputBufferSize = 256;

constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;

struct FileTime {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

// Same layout as the system's WIN32_FIND_DATAW.
struct FindDataW {
  uint32_t dwFileAttributes;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwReserved0;
  uint32_t dwReserved1;
  WChar cFileName[kMaxPath];
  WChar cAlternateFileName[14];
};
static_assert(sizeof(FindDataW) == 592, "the host reads 592-byte find records");
static_assert(offsetof(FindDataW, cFileName) == 44, "cFileName follows the 11 DWORDs");
// The same record on every platform the host runs on (Windows and Linux,
// 32 and 64 bits): 2-byte characters, 32-bit fields, no padding.
static_assert(sizeof(WChar) == 2, "the host's WCHAR is a UTF-16 unit");
static_assert(alignof(FindDataW) == 4, "DWORD-aligned, no 8-byte members");
static_assert(offsetof(FindDataW, ftLastWriteTime) == 20, "three FILETIMEs of two DWORDs follow the attributes");
static_assert(offsetof(FindDataW, nFileSizeHigh) == 28, "the size follows the times, high part first");
static_assert(offsetof(FindDataW, cAlternateFileName) == 564, "the short name follows MAX_PATH units");

}  // namespace wfx
