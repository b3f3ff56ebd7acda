#include "WfxHost.h"

#include "tests/support/HostPasswordStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmora::harness {
namespace {

constexpr WCHAR kGuardUnit = 0xFDFD;
constexpr unsigned char kGuardByte = 0xCD;

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& slot, std::vector<std::string>& missing) {
  FARPROC proc = GetProcAddress(module, name);
  if (!proc) missing.emplace_back(name);
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

template <typename Fn>
Fn Need(Fn fn, const char* name) {
  if (!fn) throw std::runtime_error(std::string("the module does not export ") + name);
  return fn;
}

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }
uint64_t Join(const FILETIME& t) { return Join(t.dwHighDateTime, t.dwLowDateTime); }

FindRecord Record(const WIN32_FIND_DATAW& data) {
  FindRecord r;
  const size_t capacity = std::size(data.cFileName);
  size_t length = 0;
  while (length < capacity && data.cFileName[length] != 0) ++length;
  r.name.assign(data.cFileName, length);
  r.nameTerminated = length < capacity;
  r.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
  r.created = Join(data.ftCreationTime);
  r.accessed = Join(data.ftLastAccessTime);
  r.written = Join(data.ftLastWriteTime);
  r.attributes = data.dwFileAttributes;
  return r;
}

// A record filled with a pattern, so fields the plugin leaves alone show.
WIN32_FIND_DATAW Blank() {
  WIN32_FIND_DATAW data;
  std::memset(&data, 0xCC, sizeof data);
  return data;
}

// A remote-name buffer of the host with guard units behind it.
struct PathBuffer {
  std::vector<WCHAR> units;
  explicit PathBuffer(const std::wstring& text) : units(kHostPathUnits + kGuardUnits, kGuardUnit) {
    size_t n = std::min(text.size(), kHostPathUnits - 1);
    std::copy_n(text.data(), n, units.data());
    std::fill(units.begin() + static_cast<ptrdiff_t>(n), units.begin() + kHostPathUnits, 0);
  }
  WCHAR* data() { return units.data(); }
  bool GuardIntact() const {
    return std::all_of(units.begin() + kHostPathUnits, units.end(),
                       [](WCHAR c) { return c == kGuardUnit; });
  }
  std::wstring Text(bool* terminated) const {
    size_t length = 0;
    while (length < kHostPathUnits && units[length] != 0) ++length;
    *terminated = length < kHostPathUnits;
    return std::wstring(units.data(), length);
  }
};

}  // namespace

std::vector<std::wstring> Listing::Names() const {
  std::vector<std::wstring> names;
  for (const FindRecord& r : entries) names.push_back(r.name);
  return names;
}

WfxHost::WfxHost(std::wstring modulePath) : modulePath_(std::move(modulePath)) {
  ShellHook::Clear();
  module_ = LoadLibraryW(modulePath_.c_str());
  if (!module_) {
    loadError_ = GetLastError();
    return;
  }
  shellSlots_ = ShellHook::Install(module_);
  const char* const* name = kExportNames.data();
  Resolve(module_, *name++, api_.FsInitW, missing_);
  Resolve(module_, *name++, api_.FsGetDefRootName, missing_);
  Resolve(module_, *name++, api_.FsStatusInfoW, missing_);
  Resolve(module_, *name++, api_.FsFindFirstW, missing_);
  Resolve(module_, *name++, api_.FsFindNextW, missing_);
  Resolve(module_, *name++, api_.FsFindClose, missing_);
  Resolve(module_, *name++, api_.FsExecuteFileW, missing_);
  Resolve(module_, *name++, api_.FsDeleteFileW, missing_);
  Resolve(module_, *name++, api_.FsGetFileW, missing_);
  Resolve(module_, *name++, api_.FsExtractCustomIconW, missing_);
  Resolve(module_, *name++, api_.FsGetBackgroundFlags, missing_);
  Resolve(module_, *name++, api_.FsSetCryptCallbackW, missing_);
  Resolve(module_, *name++, api_.FsInit, missing_);
  Resolve(module_, *name++, api_.FsFindFirst, missing_);
  Resolve(module_, *name++, api_.FsFindNext, missing_);
  Resolve(module_, *name++, api_.FsExecuteFile, missing_);
  Resolve(module_, *name++, api_.FsDeleteFile, missing_);
  Resolve(module_, *name++, api_.FsGetFile, missing_);
  Resolve(module_, *name++, api_.FsStatusInfo, missing_);
  Resolve(module_, *name++, api_.FsExtractCustomIcon, missing_);
}

WfxHost::~WfxHost() {
  if (module_) FreeLibrary(module_);
}

int WfxHost::Init(int pluginNr, int callbackSet) {
  // The recorder's callbacks are declared with the plugin interface's types,
  // this host's with the system's: the same functions across the boundary.
  const int result = Need(api_.FsInitW, "FsInitW")(pluginNr,
                                       reinterpret_cast<ProgressProcW>(callbacks_.Progress(callbackSet)),
                                       reinterpret_cast<LogProcW>(callbacks_.Log(callbackSet)),
                                       reinterpret_cast<RequestProcW>(callbacks_.Request(callbackSet)));
  // The host's password store comes after FsInitW, as the file managers hand it over.
  if (api_.FsSetCryptCallbackW) {
    api_.FsSetCryptCallbackW(reinterpret_cast<CryptProcW>(testing_support::HostPasswordStore::Proc()), 1,
                             wfx::FS_CRYPTOPT_MASTERPASS_SET);
  }
  return result;
}

RootNameResult WfxHost::RootName(int bufferSize) {
  size_t size = static_cast<size_t>(std::max(bufferSize, 0));
  std::vector<unsigned char> buffer(size + kGuardUnits, kGuardByte);
  Need(api_.FsGetDefRootName, "FsGetDefRootName")(reinterpret_cast<char*>(buffer.data()),
                                                  bufferSize);
  RootNameResult r;
  r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size));
  auto zero = std::find(r.bytes.begin(), r.bytes.end(), 0);
  r.terminated = zero != r.bytes.end();
  r.name.assign(r.bytes.begin(), zero);
  r.guardIntact = std::all_of(buffer.begin() + static_cast<ptrdiff_t>(size), buffer.end(),
                              [](unsigned char c) { return c == kGuardByte; });
  return r;
}

void WfxHost::StatusInfo(const std::wstring& remoteDir, int startEnd, int operation) {
  Need(api_.FsStatusInfoW, "FsStatusInfoW")(remoteDir.c_str(), startEnd, operation);
}

Listing WfxHost::ListFolder(const std::wstring& path, size_t maxEntries) {
  Listing listing;
  WIN32_FIND_DATAW data = Blank();
  SetLastError(0);
  listing.firstHandle = Need(api_.FsFindFirstW, "FsFindFirstW")(path.c_str(), &data);
  if (!listing.Valid()) {
    listing.firstError = GetLastError();
    return listing;
  }
  listing.entries.push_back(Record(data));
  while (listing.entries.size() < maxEntries) {
    data = Blank();
    BOOL more = Need(api_.FsFindNextW, "FsFindNextW")(listing.firstHandle, &data);
    listing.nextResults.push_back(more);
    if (!more) break;
    listing.entries.push_back(Record(data));
  }
  listing.closeResult = Need(api_.FsFindClose, "FsFindClose")(listing.firstHandle);
  listing.closed = true;
  return listing;
}

ExecResult WfxHost::Execute(const std::wstring& remoteName, const std::wstring& verb) {
  PathBuffer buffer(remoteName);
  ExecResult r;
  r.result = Need(api_.FsExecuteFileW, "FsExecuteFileW")(nullptr, buffer.data(), verb.c_str());
  r.buffer = buffer.Text(&r.terminated);
  r.guardIntact = buffer.GuardIntact();
  return r;
}

int WfxHost::GetFile(const std::wstring& remoteName, const std::wstring& localName,
                     int copyFlags) {
  PathBuffer remote(remoteName);
  PathBuffer local(localName);
  // The remote file record: sizes, time and attributes; zero as for an
  // entry of unknown size.
  unsigned char remoteInfo[64] = {};
  return Need(api_.FsGetFileW, "FsGetFileW")(remote.data(), local.data(), copyFlags, remoteInfo);
}

BOOL WfxHost::Delete(const std::wstring& remoteName) {
  PathBuffer remote(remoteName);
  return Need(api_.FsDeleteFileW, "FsDeleteFileW")(remote.data());
}

IconResult WfxHost::Icon(const std::wstring& remoteName, int extractFlags) {
  PathBuffer remote(remoteName);
  HICON const sentinel = reinterpret_cast<HICON>(static_cast<INT_PTR>(0x7A7A7A7A));
  HICON icon = sentinel;
  IconResult r;
  r.result = Need(api_.FsExtractCustomIconW, "FsExtractCustomIconW")(remote.data(), extractFlags,
                                                                     &icon);
  r.handleWritten = icon != sentinel;
  r.icon = r.handleWritten ? icon : nullptr;
  return r;
}

}  // namespace velmora::harness
