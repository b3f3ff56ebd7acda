// A remote path cut where the host joined it: the folder an entry lies in
// and the entry's name. The host joins a folder's path and an entry's name
// with one "\"; a URL inside a path keeps its "/" (and can hold no "\").
#pragma once

#include "frame/Text.h"

namespace velmora {

struct EntryPath {
  Text folder;  // "\" for the root's entries, else "\" + the folder's path
  Text item;    // the entry's name: the text after the last "\"

  static EntryPath Of(TextView remoteName) {
    const size_t last = remoteName.rfind(u'\\');
    if (last == TextView::npos) return {Text(u"\\"), Text(remoteName)};
    return {last == 0 ? Text(u"\\") : Text(remoteName.substr(0, last)), Text(remoteName.substr(last + 1))};
  }
};

}  // namespace velmora
