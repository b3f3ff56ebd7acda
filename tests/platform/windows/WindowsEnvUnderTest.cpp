// The Env contract suite on Windows: the system Env, and folders under the
// user's temporary folder.
#include <windows.h>

#include <stdexcept>

#include "tests/contract/EnvUnderTest.h"

namespace velmora::contract {
namespace {

const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The form the test itself must use for a full path past MAX_PATH.
Text Long(const Text& path) { return path.size() < MAX_PATH ? path : u"\\\\?\\" + path; }

// Removes `folder` (ending with a backslash) and everything in it, read-only
// files and paths past MAX_PATH included.
void RemoveTree(const Text& folder) {
  for (const Text& name : EnvUnderTest().FindNames(folder + u"*")) {
    const Text path = folder + name;
    const DWORD attributes = GetFileAttributesW(W(Long(path)));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      RemoveTree(path + u"\\");
    } else {
      SetFileAttributesW(W(Long(path)), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(W(Long(path)));
    }
  }
  RemoveDirectoryW(W(Long(folder.substr(0, folder.size() - 1))));
}

}  // namespace

Env& EnvUnderTest() { return SystemEnv(); }

ScratchFolder::ScratchFolder() {
  static int counter = 0;
  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, temp) == 0) throw std::runtime_error("GetTempPathW failed");
  const Text folder = Text(reinterpret_cast<const char16_t*>(temp)) + u"velmora-env-" +
                      ToText(GetCurrentProcessId()) + u"-" + ToText(++counter);
  // Process ids come round again (Wine starts every run from the same few),
  // and a run that ended early leaves its folders: what is there is an
  // earlier process's, which has ended, since this id is ours now.
  RemoveTree(folder + u"\\");
  if (!CreateDirectoryW(W(folder), nullptr)) throw std::runtime_error("CreateDirectoryW failed");
  path_ = folder + u"\\";
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

Text ScratchFolder::MakeFolder(const Text& name) const {
  const Text folder = path_ + name;
  if (!CreateDirectoryW(W(Long(folder)), nullptr)) throw std::runtime_error("CreateDirectoryW failed");
  return folder + u"\\";
}

void ScratchFolder::SetReadOnly(const Text& file, bool readOnly) const {
  if (!SetFileAttributesW(W(Long(file)), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL)) {
    throw std::runtime_error("SetFileAttributesW failed");
  }
}

FileTime ScratchFolder::ModifiedTime(const Text& file) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(W(Long(file)), GetFileExInfoStandard, &data)) {
    throw std::runtime_error("GetFileAttributesExW failed");
  }
  return FileTime{data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime};
}

}  // namespace velmora::contract
