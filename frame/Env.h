// Everything the plugin needs from the operating system, behind one
// interface: the core (texts, settings, links, URLs, commands) never includes
// a system header. platform/windows implements it with the Windows API;
// platform/posix implements it for the native build and its unit tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/Text.h"

namespace velmora {

class HttpTransport;

// A local wall-clock time, as the system reports it.
struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// 100-nanosecond intervals since 1601-01-01, split as the host expects.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
  friend bool operator==(const FileTime& a, const FileTime& b) {
    return a.low == b.low && a.high == b.high;
  }
};

// Bytes of one legacy encoding to text and back, as the system converts
// them.
class TextConverter {
 public:
  virtual ~TextConverter() = default;
  // Malformed or unmapped bytes become U+FFFD.
  virtual Text Decode(std::string_view bytes) const = 0;
  // False when a character has no bytes in the encoding.
  virtual bool Encode(TextView text, std::string& bytes) const = 0;
};

// A file being written. Data goes to a temporary sibling of the target; only
// a commit gives it a name, so an abandoned file (destroyed without a commit)
// leaves the target as it was and removes the temporary one.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Append(const char* data, size_t size) = 0;  // throws Error
  // The modification time the file carries once committed (UTC).
  virtual void SetModifiedTime(const FileTime& time) = 0;
  // Moves the file over its target, replacing what is there.
  virtual void Commit() = 0;  // throws Error
  // Gives the file the name `path` (in the target's folder) only while no
  // file has that name, in one step: false, and still uncommitted, when one
  // has it. Throws Error for other failures.
  virtual bool CommitWithoutReplacing(const Text& path) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // --- Texts -------------------------------------------------------------
  // The user locale's case-insensitive ordering of names: <0, 0 or >0.
  virtual int CompareNames(TextView a, TextView b) const = 0;
  // A byte string whose byte-wise order is the order of CompareNames, and
  // equal exactly for names CompareNames finds equal: large listings sort
  // by keys made once per name instead of comparing names again and again.
  virtual std::string NameSortKey(TextView name) const = 0;
  // NameSortKey(name) put behind `keys`: an Env that can write it there
  // spares a listing one string per name.
  virtual void AppendNameSortKey(TextView name, std::string& keys) const { keys += NameSortKey(name); }
  // The system's ANSI code page, both ways; characters the code page lacks
  // become its default replacement character.
  virtual Text DecodeAnsi(std::string_view bytes) const = 0;
  virtual std::string EncodeAnsi(TextView text) const = 0;
  // The system's converter for an encoding named as the WHATWG Encoding
  // Standard names it ("Shift_JIS", "KOI8-R", ...); null when it has none.
  virtual std::unique_ptr<TextConverter> NewTextConverter(std::string_view encoding) const = 0;
  // The user locale's decimal separator.
  virtual char16_t DecimalSeparator() const = 0;

  // --- Memory ------------------------------------------------------------
  // A fresh block of `bytes` (many megabytes: a big page's text) that is
  // about to be written from its start to its end. The system may back it
  // with large pages, so it is faulted in a few steps instead of one per
  // small page; a hint only, nothing changes if it does not.
  virtual void PrepareLargeBlock(void* data, size_t bytes) const {
    (void)data;
    (void)bytes;
  }

  // --- Files (errors throw Error naming the file and the system's reason;
  // kind NotFound when no file is there, a folder in its place or no such
  // folder on the way, Io for the other failures) ------------------------
  // Full file name of the plugin module itself.
  virtual Text ModuleFileName() const = 0;
  // The system's folder for temporary files, ending with its separator.
  virtual Text TemporaryFolder() const = 0;
  virtual bool FileExists(const Text& path) const = 0;
  virtual std::string ReadFile(const Text& path) const = 0;
  // Writes a whole file at once, through a temporary sibling, so a failure
  // never leaves a half-written file in place of the old one.
  virtual void WriteFileAtomically(const Text& path, std::string_view bytes) const = 0;
  // Creates the temporary sibling of `path` at once (so an uncreatable
  // target fails before anything else happens).
  virtual std::unique_ptr<WritableFile> CreateFileReplacing(const Text& path) const = 0;
  // The same for a file that never replaces another: it is committed with
  // CommitWithoutReplacing, so what `path` holds now does not matter.
  virtual std::unique_ptr<WritableFile> CreateNewFile(const Text& path) const = 0;
  // Names (without folder) of the entries matching a wildcard pattern such
  // as "C:\dir\velmora_*.lng", in the order the file system reports them.
  virtual std::vector<Text> FindNames(const Text& pattern) const = 0;
  // Marks a downloaded file as coming from the internet, where the volume
  // supports it; never fails.
  virtual void MarkAsDownloaded(const Text& path, const Text& url) const = 0;

  // --- Time --------------------------------------------------------------
  virtual LocalDateTime Now() const = 0;
  // DOS date and time words in local time to a UTC file time.
  virtual FileTime LocalDosTimeToUtc(uint16_t dosDate, uint16_t dosTime) const = 0;

  // --- Shell and resources -----------------------------------------------
  // Opens a file with its associated program ("Open" verb), zone checks on.
  virtual void OpenWithShell(const Text& path) const = 0;
  // Shared icon handle of one of the module's icon groups, or null.
  virtual void* LoadModuleIcon(const Text& resourceName) const = 0;

  // --- Network -----------------------------------------------------------
  virtual std::unique_ptr<HttpTransport> NewHttpTransport() const = 0;
};

// The Env of the platform the module was built for.
Env& SystemEnv();

}  // namespace velmora
