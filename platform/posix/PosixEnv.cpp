// The Env of the native (POSIX) build: the Linux module and the unit tests
// run on it. HTTP goes through libcurl, names are ordered by ICU's collator,
// and downloaded files are handed to xdg-open.
//
// Paths are the system's own: "/" separates folders, and a "\" is an
// ordinary character of a name (a user's folder may hold one).
#include <dirent.h>
#include <stdio.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/Env.h"
#include "frame/Error.h"
#include "frame/HttpTransport.h"
#include "frame/Windows1252.h"
#include "platform/posix/IcuConverter.h"
#include "platform/posix/CurlTransport.h"
#include "platform/posix/NameCollator.h"
#include "platform/posix/ShellOpen.h"
#include "platform/posix/WriteBehind.h"

namespace velmora {
namespace {

std::string NativePath(const Text& path) { return ToUtf8(path); }

Text Reason(int error) { return FromUtf8(std::strerror(error)); }

// A name that leads nowhere (no entry, a file where a folder should be, a
// name longer than any the system keeps) is a missing file; anything else
// is a failure of the file system.
ErrorKind KindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return ErrorKind::NotFound;
    case ENOMEM:
      return ErrorKind::TooLarge;
    default:
      return ErrorKind::Io;
  }
}

Error OpenError(const Text& path, int error, ErrorKind kind) {
  return Error(kind, u"Cannot open file \"" + path + u"\". " + Reason(error));
}
Error OpenError(const Text& path, int error) { return OpenError(path, error, KindOf(error)); }

Error CreateError(const Text& path, int error) {
  return Error(KindOf(error), u"Cannot create file \"" + path + u"\". " + Reason(error));
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; returns the errno of a failed close, or 0.
  int Reset() {
    int error = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
};

char EncodeCp1252(char16_t c) { return static_cast<char>(Windows1252Byte(c).value_or('?')); }

// A new file in the folder of `target`, so that rename() replaces the target
// in one step. Its name is short and its own, not the target's name with a
// suffix: the target's name may already be as long as a name can be.
std::string CreateTempSibling(const std::string& target, int& fd) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "~velmora-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Keep the permissions of the file being replaced.
      struct stat old {};
      if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

bool WriteAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes a rename in the folder of `path` durable. The file is complete
// under its name by then, so a folder that cannot be synced is no failure
// of the write.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// A read-only file (no write permission for anyone, or none for this
// process) is never replaced: rename() would replace it regardless, and
// root may write anything. Refused before anything is written and again at
// the end.
void RefuseReadOnly(const Text& path, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 0222) == 0 || (::geteuid() != 0 && ::access(target.c_str(), W_OK) != 0)) {
    throw CreateError(path, EACCES);
  }
}

// 100-nanosecond ticks since 1601 as the time since 1970 that futimens takes.
timespec UnixTimeOf(const FileTime& time) {
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kEpochDeltaTicks = 11644473600LL * kTicksPerSecond;
  const int64_t ticks = static_cast<int64_t>((uint64_t{time.high} << 32) | time.low) - kEpochDeltaTicks;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {  // before 1970: the nanoseconds still count forwards
    rest += kTicksPerSecond;
    --seconds;
  }
  timespec out{};
  out.tv_sec = static_cast<time_t>(seconds);
  out.tv_nsec = static_cast<long>(rest * 100);
  return out;
}

bool Refused(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM; }

// Gives `temp` the name `target` unless that name is taken: renameat2 does
// it in one step; where the file system refuses it, a hard link does (it
// never replaces either); where links are refused too (FAT), a look just
// before the rename is all there is. False when the name is taken.
bool RenameWithoutReplacing(const std::string& temp, const std::string& target, const Text& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EEXIST) return false;
  if (!Refused(error)) throw CreateError(path, error);
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  error = errno;
  if (error == EEXIST) return false;
  if (!Refused(error)) throw CreateError(path, error);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) throw CreateError(path, errno);
  return true;
}

class PosixWritableFile : public WritableFile {
 public:
  // `replaces`: committed over its target, which must then be writable.
  PosixWritableFile(Text path, std::string target, bool replaces)
      : path_(std::move(path)), target_(std::move(target)) {
    if (replaces) RefuseReadOnly(path_, target_);
    int fd = -1;
    temp_ = CreateTempSibling(target_, fd);
    if (temp_.empty()) throw CreateError(path_, errno);
    fd_ = std::make_unique<Fd>(fd);
    writeBehind_ = std::make_unique<WriteBehind>(fd);
  }

  ~PosixWritableFile() override {
    if (!committed_) {
      writeBehind_->Stop();
      fd_->Reset();
      ::unlink(temp_.c_str());
    }
  }

  void Append(const char* data, size_t size) override {
    int error = 0;
    if (!WriteAll(fd_->get(), data, size, error)) throw CreateError(path_, error);
    writeBehind_->Wrote(size);
  }

  void SetModifiedTime(const FileTime& time) override { modified_ = UnixTimeOf(time); }

  void Commit() override {
    Close();
    RefuseReadOnly(path_, target_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw CreateError(path_, errno);
    committed_ = true;
    SyncFolderOf(target_);
  }

  bool CommitWithoutReplacing(const Text& path) override {
    Close();
    const std::string target = NativePath(path);
    if (!RenameWithoutReplacing(temp_, target, path)) return false;
    committed_ = true;
    SyncFolderOf(target);
    return true;
  }

 private:
  // The bytes (and the date) reach the disk before the name does: after a
  // power cut the target holds the old contents or the new, never an empty
  // file. A file system that cannot sync (EINVAL) has nothing to wait for.
  void Close() {
    if (fd_->get() < 0) return;  // an earlier commit found its name taken
    if (modified_) {
      const timespec times[2] = {{0, UTIME_OMIT}, *modified_};
      if (::futimens(fd_->get(), times) != 0) throw CreateError(path_, errno);
    }
    writeBehind_->Stop();
    if (::fsync(fd_->get()) != 0 && errno != EINVAL) throw CreateError(path_, errno);
    if (const int error = fd_->Reset()) throw CreateError(path_, error);
  }

  Text path_;
  std::string target_;
  std::string temp_;
  std::unique_ptr<Fd> fd_;
  std::unique_ptr<WriteBehind> writeBehind_;  // stopped before fd_ closes
  std::optional<timespec> modified_;
  bool committed_ = false;
};

class PosixEnv : public Env {
 public:
  int CompareNames(TextView a, TextView b) const override { return collator_.Compare(a, b); }
  std::string NameSortKey(TextView name) const override { return collator_.SortKey(name); }
  void AppendNameSortKey(TextView name, std::string& keys) const override { collator_.AppendSortKey(name, keys); }

  Text DecodeAnsi(std::string_view bytes) const override {
    Text out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      out += Windows1252Char(b);
    }
    return out;
  }

  std::string EncodeAnsi(TextView text) const override {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      // A surrogate pair is one character, so one replacement.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        ++i;
      }
      out += EncodeCp1252(c);
    }
    return out;
  }

  std::unique_ptr<TextConverter> NewTextConverter(std::string_view encoding) const override {
    return NewIcuConverter(encoding);
  }

  char16_t DecimalSeparator() const override { return u'.'; }

  void PrepareLargeBlock(void* data, size_t bytes) const override {
    // Transparent huge pages where the system gives them on request: the
    // whole huge pages inside the block, and only for blocks of several.
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (bytes < 4 * kHugePage) return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }

  Text ModuleFileName() const override {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&SystemEnv), &info) == 0 || !info.dli_fname) return Text();
    char resolved[PATH_MAX];
    const char* name = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    return FromUtf8(name);
  }

  Text TemporaryFolder() const override {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder == '/' ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return FromUtf8(path);
  }

  bool FileExists(const Text& path) const override {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  std::string ReadFile(const Text& path) const override {
    Fd fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw OpenError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw OpenError(path, errno);
    // A folder is no file: as missing as no entry at all.
    if (S_ISDIR(st.st_mode)) throw OpenError(path, EISDIR, ErrorKind::NotFound);
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw OpenError(path, errno);
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  }

  void WriteFileAtomically(const Text& path, std::string_view bytes) const override {
    auto file = CreateFileReplacing(path);
    file->Append(bytes.data(), bytes.size());
    file->Commit();
  }

  std::unique_ptr<WritableFile> CreateFileReplacing(const Text& path) const override {
    return std::make_unique<PosixWritableFile>(path, NativePath(path), true);
  }

  std::unique_ptr<WritableFile> CreateNewFile(const Text& path) const override {
    return std::make_unique<PosixWritableFile>(path, NativePath(path), false);
  }

  std::vector<Text> FindNames(const Text& pattern) const override {
    const std::string native = NativePath(pattern);
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    std::vector<Text> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (::fnmatch(mask.c_str(), name.c_str(), 0) == 0) names.push_back(FromUtf8(name));
    }
    return names;
  }

  void MarkAsDownloaded(const Text&, const Text&) const override {}

  LocalDateTime Now() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    LocalDateTime out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return out;
  }

  FileTime LocalDosTimeToUtc(uint16_t dosDate, uint16_t dosTime) const override {
    tm local{};
    local.tm_year = (dosDate >> 9) + 1980 - 1900;
    local.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    local.tm_mday = dosDate & 0x1F;
    local.tm_hour = dosTime >> 11;
    local.tm_min = (dosTime >> 5) & 0x3F;
    local.tm_sec = (dosTime & 0x1F) * 2;
    local.tm_isdst = -1;  // let the time zone rules decide
    const time_t utc = ::mktime(&local);
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochDelta = 11644473600LL;
    const uint64_t ticks = static_cast<uint64_t>(static_cast<int64_t>(utc) + kEpochDelta) * 10000000ULL;
    return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
  }

  void OpenWithShell(const Text& path) const override {
    // What the opener makes of the file is not looked at, as on Windows.
    opener_.Open(NativePath(path));
  }

  // No icon handles on this platform: the host draws its default icons.
  void* LoadModuleIcon(const Text&) const override { return nullptr; }

  std::unique_ptr<HttpTransport> NewHttpTransport() const override {
    return NewCurlTransport();
  }

 private:
  NameCollator collator_;
  mutable ShellOpener opener_;
};

}  // namespace

Env& SystemEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace velmora
