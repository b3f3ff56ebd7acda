// Local files as the host tool reads them, with every handle closed by its
// owner.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace velmora::harness {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// An open file; empty when CreateFileW failed.
using FileHandle = std::unique_ptr<void, HandleCloser>;

FileHandle OpenForReading(const std::wstring& path);
// Everything that is left to read from an open handle.
std::string ReadAll(HANDLE file);
// The whole file, or nothing when it cannot be opened (GetLastError tells).
std::optional<std::string> ReadWholeFile(const std::wstring& path);

}  // namespace velmora::harness
