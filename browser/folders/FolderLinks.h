// The links behind the folder entries listed so far. A folder entry is
// shown by a name of its own ("sub folder" for the link "./sub%20folder/"),
// and the host enters it by that name; its path then stands for the link.
// Kept apart from the pages' addresses, and far longer: a host copying a
// large tree lists every folder first and copies the files afterwards.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "frame/Text.h"

namespace velmora {

class FolderLinks {
 public:
  // Past this many, the folders remembered first are forgotten (they then
  // resolve as the names they are shown by).
  static constexpr size_t kMostRemembered = size_t{1} << 17;

  // The entry `folderPath` (its folder's path, "\", its name) is the link
  // `link` of the page of its folder.
  void Remember(const Text& folderPath, Text link);
  // The link a folder entry's path stands for, or empty when the path is
  // no folder entry listed so far.
  Text LinkOf(const Text& folderPath) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Text, Text> links_;
  std::deque<Text> order_;  // oldest first
};

}  // namespace velmora
