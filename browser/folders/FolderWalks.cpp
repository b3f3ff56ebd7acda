// The folders of server listings as the host walks them: entering one,
// listing what lies below it, copying a whole tree.
#include <algorithm>
#include <vector>

#include "browser/folders/VelmoraPlugin.h"

namespace velmora {

size_t TVelmoraPlugin::FolderDepth(const Text& path) {
  // "\" + URL + "\" + entry + "\" + entry ...: a URL holds no "\".
  if (path.size() < 2) return 0;
  return static_cast<size_t>(std::count(path.begin() + 1, path.end(), u'\\'));
}

Text TVelmoraPlugin::WithoutFolderSeparator(Text path) {
  // Linux hosts walking a copy list "folder/", which reaches the core as
  // "folder\": an entry's path, since no name and no URL ends with "\".
  if (path.size() > 2 && path.back() == u'\\' && path.find(u'\\', 1) < path.size() - 1) path.pop_back();
  return path;
}

bool TVelmoraPlugin::WalkCancelled() const {
  // A host walking a copy lists every folder on the copy's thread: once the
  // user cancelled, the rest of the walk asks nothing.
  return copies_.RunningCancelled();
}

TVelmoraPlugin::FolderPlace TVelmoraPlugin::PlaceOfFolder(const Text& path) {
  // A folder entry lists as a folder of its server; any other path (a page,
  // a link typed as a folder) as a page.
  const ListedRow listed = ListedRowOf(path);
  const bool folder = listed.row && listed.row->kind == EntryKind::kFolder;
  const size_t depth = folder ? FolderDepth(path) : 0;
  // The folders above on the path, up to its page folder, as their pages
  // were listed.
  std::vector<Text> above;
  size_t cut = path.size();
  for (size_t level = 0; level < depth; ++level) {
    cut = path.rfind(u'\\', cut - 1);
    if (cut == Text::npos || cut == 0) break;
    if (const auto table = tables_.Find(path.substr(0, cut))) above.push_back(FolderOfAddress(table->Base()));
  }
  return {depth, std::move(above)};
}

void TVelmoraPlugin::ListingCancelled() { copies_.CancelWithinOperation(); }

}  // namespace velmora
