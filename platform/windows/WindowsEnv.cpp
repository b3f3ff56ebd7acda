// velmora::Env on the Windows API.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "frame/Env.h"
#include "frame/Error.h"
#include "frame/HttpTransport.h"
#include "platform/windows/CodePageConverter.h"
#include "platform/windows/WinError.h"
#include "platform/windows/WinHandles.h"
#include "platform/windows/WinHttpTransport.h"

namespace velmora {
namespace {

// A name that leads nowhere (no entry, no such folder, drive or share, a
// name the file system cannot hold) is a missing file; anything else is a
// failure of the file system.
ErrorKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::NotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorKind::TooLarge;
    default:
      return ErrorKind::Io;
  }
}

[[noreturn]] void ThrowFileError(const char16_t* what, const Text& path, DWORD code, ErrorKind kind) {
  throw Error(kind, Text(what) + u" \"" + path + u"\". " + SystemMessage(code));
}
[[noreturn]] void ThrowFileError(const char16_t* what, const Text& path, DWORD code) {
  ThrowFileError(what, path, code, KindOf(code));
}

// The module this code is linked into (the plugin DLL, or a test program).
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Paths of MAX_PATH units and more reach the file system through the "\\?\"
// form, which takes only a full path without "." or ".." steps; the
// system's own path rules make one. Shorter paths go as they are.
Text SystemPath(const Text& path) {
  if (path.size() < MAX_PATH || StartsWith(path, u"\\\\?\\") || StartsWith(path, u"\\\\.\\")) return path;
  const DWORD needed = GetFullPathNameW(WidePtr(path), 0, nullptr, nullptr);
  if (needed == 0) return path;  // the call that uses it reports the reason
  std::vector<wchar_t> full(needed);
  const DWORD size = GetFullPathNameW(WidePtr(path), needed, full.data(), nullptr);
  if (size == 0 || size >= needed) return path;
  const Text fullPath = FromWide(full.data(), size);
  if (StartsWith(fullPath, u"\\\\")) return u"\\\\?\\UNC\\" + fullPath.substr(2);  // \\server\share\...
  return u"\\\\?\\" + fullPath;
}

// A new file in the folder of `path`, created empty and opened for writing
// with no sharing, so nobody else can open it while it is written. Its name
// is short and its own, not the target's name with a suffix: the target's
// name may already be as long as a name can be.
FileHandle CreateTempSibling(const Text& path, Text& tempPath) {
  static std::atomic<unsigned> counter{0};
  const size_t separator = path.find_last_of(u"\\/");
  const Text folder = separator == Text::npos ? Text() : path.substr(0, separator + 1);
  for (int attempt = 0;; ++attempt) {
    tempPath = folder + u"~velmora-" + ToText(GetCurrentProcessId()) + u"-" + ToText(++counter) + u".tmp";
    FileHandle file(CreateFileW(WidePtr(SystemPath(tempPath)), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file) return file;
    DWORD code = GetLastError();
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      ThrowFileError(u"Cannot create file", path, code);
    }
  }
}

void WriteAll(HANDLE file, const char* data, size_t size, const Text& path) {
  while (size > 0) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, nullptr)) ThrowFileError(u"Cannot write file", path, GetLastError());
    data += written;
    size -= written;
  }
}

// A read-only file is never replaced. Windows refuses to move over one;
// Wine would. Refused here, before anything is written and again at the
// end, it stays safe on both.
void RefuseReadOnly(const Text& path) {
  DWORD attributes = GetFileAttributesW(WidePtr(SystemPath(path)));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ThrowFileError(u"Cannot create file", path, ERROR_ACCESS_DENIED);
  }
}

void MoveOver(const Text& from, const Text& to) {
  RefuseReadOnly(to);
  if (!MoveFileExW(WidePtr(SystemPath(from)), WidePtr(SystemPath(to)),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowFileError(u"Cannot create file", to, GetLastError());
  }
}

// Gives `from` the name `to` unless a file has it: MoveFileExW without
// MOVEFILE_REPLACE_EXISTING never replaces. False when the name is taken.
bool MoveWithoutReplacing(const Text& from, const Text& to) {
  if (MoveFileExW(WidePtr(SystemPath(from)), WidePtr(SystemPath(to)), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  ThrowFileError(u"Cannot create file", to, code);
}

// Written through a temporary sibling in large blocks; a commit names it,
// destruction without one deletes it.
class ReplacingFile : public WritableFile {
 public:
  // `replaces`: committed over its target, which must then be writable.
  ReplacingFile(Text path, bool replaces) : path_(std::move(path)) {
    if (replaces) RefuseReadOnly(path_);
    file_ = CreateTempSibling(path_, tempPath_);
  }
  ~ReplacingFile() override {
    if (!committed_) {
      file_.Reset();
      DeleteFileW(WidePtr(SystemPath(tempPath_)));
    }
  }

  void Append(const char* data, size_t size) override {
    if (buffer_.size() + size <= kBufferSize) {
      buffer_.insert(buffer_.end(), data, data + size);
      return;
    }
    Flush();
    if (size >= kBufferSize) {
      WriteAll(file_.Get(), data, size, path_);
    } else {
      buffer_.insert(buffer_.end(), data, data + size);
    }
  }

  void SetModifiedTime(const FileTime& time) override {
    modified_.dwLowDateTime = time.low;
    modified_.dwHighDateTime = time.high;
    hasModified_ = true;
  }

  void Commit() override {
    if (committed_) return;
    Close();
    MoveOver(tempPath_, path_);
    committed_ = true;
  }

  bool CommitWithoutReplacing(const Text& path) override {
    if (committed_) return true;
    Close();
    if (!MoveWithoutReplacing(tempPath_, path)) return false;
    committed_ = true;
    return true;
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;

  void Flush() {
    if (buffer_.empty()) return;
    WriteAll(file_.Get(), buffer_.data(), buffer_.size(), path_);
    buffer_.clear();
  }

  // The bytes (and the date, set after the last write) reach the disk before
  // the name does: after a power cut the target holds the old contents or
  // the new, never an empty file.
  void Close() {
    if (!file_) return;  // an earlier commit found its name taken
    Flush();
    if (hasModified_ && !SetFileTime(file_.Get(), nullptr, nullptr, &modified_)) {
      ThrowFileError(u"Cannot write file", path_, GetLastError());
    }
    if (!FlushFileBuffers(file_.Get())) ThrowFileError(u"Cannot write file", path_, GetLastError());
    file_.Reset();
  }

  Text path_;
  Text tempPath_;
  FileHandle file_;
  std::vector<char> buffer_;
  FILETIME modified_{};
  bool hasModified_ = false;
  bool committed_ = false;
};

class WindowsEnv : public Env {
 public:
  int CompareNames(TextView a, TextView b) const override {
    int result = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, Wide(a), Length(a), Wide(b), Length(b));
    if (result != 0) return result - 2;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }

  std::string NameSortKey(TextView name) const override {
    // The system's sort key for the comparison above; its byte order is
    // that comparison's order.
    constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
    if (name.empty()) return std::string();
    if (name.size() > INT_MAX / 8) throw Error(ErrorKind::TooLarge, u"The name is too long to sort.");
    const int needed = LCMapStringW(LOCALE_USER_DEFAULT, kFlags, Wide(name), Length(name), nullptr, 0);
    std::string key(static_cast<size_t>(needed), '\0');
    const int written = needed > 0 ? LCMapStringW(LOCALE_USER_DEFAULT, kFlags, Wide(name), Length(name),
                                                  reinterpret_cast<wchar_t*>(&key[0]), needed)
                                   : 0;
    if (written <= 0) throw Error(u"The system cannot sort the name \"" + Text(name) + u"\".");
    key.resize(static_cast<size_t>(written));
    while (!key.empty() && key.back() == '\0') key.pop_back();  // the terminator
    return key;
  }

  Text DecodeAnsi(std::string_view bytes) const override {
    if (bytes.empty()) return Text();
    if (bytes.size() > INT_MAX) throw Error(ErrorKind::TooLarge, u"The text is too long to convert.");
    int size = static_cast<int>(bytes.size());
    int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    Text out(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(&out[0]), needed);
    return out;
  }

  std::string EncodeAnsi(TextView text) const override {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX / 4) throw Error(ErrorKind::TooLarge, u"The text is too long to convert.");
    int needed = WideCharToMultiByte(CP_ACP, 0, Wide(text), Length(text), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, Wide(text), Length(text), &out[0], needed, nullptr, nullptr);
    return out;
  }

  std::unique_ptr<TextConverter> NewTextConverter(std::string_view encoding) const override {
    return NewCodePageConverter(encoding);
  }

  char16_t DecimalSeparator() const override {
    wchar_t buffer[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) > 1) return buffer[0];
    return u'.';
  }

  Text ModuleFileName() const override {
    HMODULE module = ThisModule();
    // MAX_PATH + 1 units first; a longer path (a long-path folder) is
    // retried with a larger buffer rather than cut.
    std::vector<wchar_t> buffer(261);
    for (;;) {
      DWORD size = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (size == 0) {
        throw Error(ErrorKind::Io, u"Cannot find the file name of the plugin. " + SystemMessage(GetLastError()));
      }
      if (size < buffer.size()) return FromWide(buffer.data(), size);
      if (buffer.size() >= 32768) throw Error(ErrorKind::TooLarge, u"The file name of the plugin is too long.");
      buffer.resize(buffer.size() * 2);
    }
  }

  Text TemporaryFolder() const override {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD size = GetTempPathW(MAX_PATH + 1, buffer);
    return size == 0 || size > MAX_PATH + 1 ? Text() : FromWide(buffer, size);
  }

  bool FileExists(const Text& path) const override {
    DWORD attributes = GetFileAttributesW(WidePtr(SystemPath(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  static bool IsFolder(const Text& path) {
    DWORD attributes = GetFileAttributesW(WidePtr(SystemPath(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::string ReadFile(const Text& path) const override {
    FileHandle file(CreateFileW(WidePtr(SystemPath(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
      const DWORD code = GetLastError();
      // A folder is no file: as missing as no entry at all (the system
      // answers "access denied" for it).
      ThrowFileError(u"Cannot open file", path, code, IsFolder(path) ? ErrorKind::NotFound : KindOf(code));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) ThrowFileError(u"Cannot read file", path, GetLastError());
    if (static_cast<unsigned long long>(size.QuadPart) > std::string().max_size()) {
      ThrowFileError(u"Cannot read file", path, ERROR_NOT_ENOUGH_MEMORY);
    }
    std::string out(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < out.size()) {
      DWORD piece = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(file.Get(), &out[done], piece, &got, nullptr)) {
        ThrowFileError(u"Cannot read file", path, GetLastError());
      }
      if (got == 0) break;  // the file shrank while being read
      done += got;
    }
    out.resize(done);
    return out;
  }

  void WriteFileAtomically(const Text& path, std::string_view bytes) const override {
    ReplacingFile file(path, true);
    file.Append(bytes.data(), bytes.size());
    file.Commit();
  }

  std::unique_ptr<WritableFile> CreateFileReplacing(const Text& path) const override {
    return std::make_unique<ReplacingFile>(path, true);
  }

  std::unique_ptr<WritableFile> CreateNewFile(const Text& path) const override {
    return std::make_unique<ReplacingFile>(path, false);
  }

  std::vector<Text> FindNames(const Text& pattern) const override {
    std::vector<Text> names;
    WIN32_FIND_DATAW data{};
    FindHandle find(FindFirstFileW(WidePtr(SystemPath(pattern)), &data));
    if (!find) return names;  // no match, or no such folder: nothing to list
    do {
      Text name = FromWide(data.cFileName, wcslen(data.cFileName));
      if (name != u"." && name != u"..") names.push_back(std::move(name));
    } while (FindNextFileW(find.Get(), &data));
    return names;
  }

  void MarkAsDownloaded(const Text& path, const Text& url) const override {
    try {
      if (!VolumeHasNamedStreams(path)) return;
      // A line break in the URL would add lines (a lower zone) to the mark.
      Text cleanUrl;
      for (char16_t c : url) cleanUrl += (c == u'\r' || c == u'\n' || c == u'\0') ? u' ' : c;
      std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + ToUtf8(cleanUrl) + "\r\n";
      Text streamPath = path + u":Zone.Identifier";
      FileHandle stream(CreateFileW(WidePtr(SystemPath(streamPath)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!stream) return;
      DWORD written = 0;
      WriteFile(stream.Get(), mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr);
    } catch (const std::bad_alloc&) {
      // Only memory can run out here (the calls above answer, they do not
      // throw). The mark is an extra safety measure; a download never fails
      // for it.
    }
  }

  LocalDateTime Now() const override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return LocalDateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  }

  FileTime LocalDosTimeToUtc(uint16_t dosDate, uint16_t dosTime) const override {
    FILETIME local{}, utc{};
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local) || !LocalFileTimeToFileTime(&local, &utc)) {
      return FileTime{};
    }
    return FileTime{utc.dwLowDateTime, utc.dwHighDateTime};
  }

  void OpenWithShell(const Text& path) const override {
    ShellExecuteW(nullptr, L"Open", WidePtr(path), L"", L"", SW_SHOWNORMAL);
  }

  void* LoadModuleIcon(const Text& resourceName) const override {
    return LoadIconW(ThisModule(), WidePtr(resourceName));
  }

  std::unique_ptr<HttpTransport> NewHttpTransport() const override { return NewWinHttpTransport(); }

 private:
  static const wchar_t* Wide(TextView text) { return reinterpret_cast<const wchar_t*>(text.data()); }
  static int Length(TextView text) { return static_cast<int>(std::min<size_t>(text.size(), INT_MAX)); }

  static bool VolumeHasNamedStreams(const Text& path) {
    // Asked through the file itself: no access to the volume's device is
    // needed, which a plain user may not have.
    const FileHandle file(CreateFileW(WidePtr(SystemPath(path)), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD flags = 0;
    return file &&
           GetVolumeInformationByHandleW(file.Get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
  }
};

}  // namespace

Env& SystemEnv() {
  static WindowsEnv env;
  return env;
}

}  // namespace velmora
