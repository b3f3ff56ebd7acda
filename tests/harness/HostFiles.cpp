#include "HostFiles.h"

namespace velmora::harness {

FileHandle OpenForReading(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

std::string ReadAll(HANDLE file) {
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  const FileHandle file = OpenForReading(path);
  if (!file) return std::nullopt;
  return ReadAll(file.get());
}

}  // namespace velmora::harness
