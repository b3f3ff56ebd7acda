// The folders of server listings as the host walks them: entering one,
// listing what lies below it, copying a whole tree.
#include <vector>

#include "browser/folders/VelmoraPlugin.h"

namespace velmora {

size_t TVelmoraPlugin::FolderDepth(const Text& path) const {
  // Only folder entries count: a page's link entered as a folder ("\" + URL
  // + "\docs/a.htm") is a page folder of its own, as it always was.
  size_t depth = 0;
  Text folder = path;
  while (!folderLinks_.LinkOf(folder).empty()) {
    ++depth;
    const size_t cut = folder.rfind(u'\\');
    if (cut == Text::npos || cut == 0) break;
    folder.resize(cut);
  }
  return depth;
}

Text TVelmoraPlugin::WithoutFolderSeparator(Text path) const {
  // Linux hosts walking a copy list "folder/", which reaches the core as
  // "folder\".
  if (path.size() > 1 && path.back() == u'\\' && !folderLinks_.LinkOf(path.substr(0, path.size() - 1)).empty()) {
    path.pop_back();
  }
  return path;
}

bool TVelmoraPlugin::WalkCancelled() const {
  // A host walking a copy lists every folder on the copy's thread: once the
  // user cancelled, the rest of the walk asks nothing.
  return copies_.RunningCancelled();
}

FolderView TVelmoraPlugin::ViewOf(const Text& path, const FetchedPage& page) {
  const size_t depth = FolderDepth(path);
  // The folders above on the path, up to its page folder, as their pages
  // were listed.
  std::vector<Text> above;
  WithBrowsing([&](Browsing& b) {
    size_t cut = path.size();
    for (size_t level = 0; level < depth; ++level) {
      cut = path.rfind(u'\\', cut - 1);
      if (cut == Text::npos || cut == 0) break;
      if (const auto address = b.pages.AddressOf(path.substr(0, cut))) above.push_back(FolderOfAddress(address->base));
    }
  });
  return FolderView(page, depth, above);
}

void TVelmoraPlugin::RememberFolders(const Text& path, const FolderView& view) {
  for (const auto& [name, link] : view.Folders()) folderLinks_.Remember(path + u"\\" + name, link);
}

void TVelmoraPlugin::ListingCancelled() { copies_.CancelWithinOperation(); }

}  // namespace velmora
