// What the Env contract suite (tests/contract/Env_test.cpp) runs against.
// Each platform's test program provides these in one small file: its
// SystemEnv, and temporary folders in the system's own form of paths (the
// form ModuleFileName has: "\" between folders on Windows, "/" on POSIX).
#pragma once

#include <algorithm>
#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora::contract {

Env& EnvUnderTest();

// A fresh, empty folder; removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's path, ending with the system's separator.
  const Text& Path() const { return path_; }
  // Makes the folder `name` in it; returns its path with the separator.
  Text MakeFolder(const Text& name) const;
  // Makes a file in it read-only, or writable again.
  void SetReadOnly(const Text& file, bool readOnly) const;
  // A file's modification time as the system reports it (UTC).
  FileTime ModifiedTime(const Text& file) const;
  // The names of the entries in it, sorted, as the Env finds them.
  std::vector<Text> SortedNames() const {
    std::vector<Text> names = EnvUnderTest().FindNames(path_ + u"*");
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Text path_;
};

}  // namespace velmora::contract
