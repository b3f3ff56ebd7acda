#include "browser/folders/FolderEntries.h"

#include <algorithm>
#include <string>

#include "browser/url/PercentDecoding.h"
#include "browser/url/SafeFileName.h"
#include "browser/url/UrlHelpers.h"
#include "frame/WfxTypes.h"

namespace velmora {

namespace {

constexpr size_t kNoRow = static_cast<size_t>(-1);

TextView BeforeAny(TextView text, TextView marks) { return text.substr(0, std::min(text.find_first_of(marks), text.size())); }

// A path without "." and ".." segments.
bool WithoutDotSegments(TextView path) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find(u'/', begin);
    if (end == TextView::npos) end = path.size();
    const TextView segment = path.substr(begin, end - begin);
    if (segment == u"." || segment == u"..") return false;
    begin = end + 1;
  }
  return true;
}

// A relative link that names a place below the folder as it stands: no
// scheme, no "/" at its start, no dot segments, no query or fragment
// ("docs/", "./a.txt"). `below` is then that place.
bool IsPlainRelative(TextView link, TextView& below) {
  while (link.size() > 2 && link[0] == u'.' && link[1] == u'/') link.remove_prefix(2);
  if (link.empty() || link[0] == u'/' || link.find_first_of(u":?#") != TextView::npos) return false;
  if (!WithoutDotSegments(link)) return false;
  below = link;
  return true;
}

// Whether the link's path ends as a folder's does ("x/", ".", ".."): only
// such a link can be a folder entry or lead up the tree.
bool EndsLikeAFolder(TextView link) {
  const TextView path = BeforeAny(link, u"?#");
  return EndsWith(path, u"/") || path == u"." || path == u".." || EndsWith(path, u"/.") || EndsWith(path, u"/..");
}

}  // namespace

Text FolderOfAddress(TextView base) {
  // The folder relative links are resolved in.
  Text folder = PageBaseURL(base);
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

Text FolderEntryName(TextView below) {
  if (EndsWith(below, u"/")) below.remove_suffix(1);
  return SafeFileName(DecodePercentEscapes(below));
}

FolderView::FolderView(const FetchedPage& page, size_t depth, const std::vector<Text>& foldersAbove)
    : base_(page.base), depth_(depth), folder_(FolderOfAddress(page.base)), rows_(ReadDirectoryListing(page.text)) {
  for (const Text& above : foldersAbove) {
    if (folder_.size() <= above.size() || !StartsWith(folder_, above)) closed_ = true;
  }
  if (!rows_) return;
  rowIndex_.reserve(rows_->size());
  for (size_t i = 0; i < rows_->size(); ++i) rowIndex_.emplace((*rows_)[i].href, i);
}

const ListingRow* FolderView::RowOf(TextView href) const {
  if (!rows_) return nullptr;
  const auto found = rowIndex_.find(href);
  return found == rowIndex_.end() ? nullptr : &(*rows_)[found->second];
}

FolderView::Place FolderView::PlaceOf(const Text& link, Text& below) const {
  TextView plain;
  if (IsPlainRelative(link, plain)) {
    below = Text(plain);
    return EndsWith(plain, u"/") ? Place::kFolderBelow : Place::kBelow;
  }
  const Text url(BeforeAny(ResolveLink(base_, u"\\" + link), u"#"));
  if (url.size() > folder_.size() && StartsWith(url, folder_) && url[folder_.size()] != u'?') {
    below = url.substr(folder_.size());
    return EndsWith(below, u"/") && below.find(u'?') == Text::npos ? Place::kFolderBelow : Place::kBelow;
  }
  // The folder itself or one above it, on the same server.
  if (EndsWith(url, u"/") && url.find(u'?') == Text::npos && StartsWith(folder_, url)) return Place::kUp;
  return Place::kElsewhere;
}

std::vector<Text> FolderView::Names(std::vector<Text> links) {
  std::vector<Text> names;
  if (closed_) return names;
  names.reserve(links.size());
  for (Text& link : links) {
    if (IsListing()) {
      // Links that re-sort the listing, and the row up, are no entries.
      const ListingRow* row = RowOf(link);
      if (link[0] == u'?' || (row && row->toParent)) continue;
    }
    if (depth_ == 0 && !EndsLikeAFolder(link)) {
      names.push_back(std::move(link));  // a file, as on any page
      continue;
    }
    Text below;
    const Place place = PlaceOf(link, below);
    if (place == Place::kUp && IsListing()) continue;
    if (place == Place::kFolderBelow) {
      if (depth_ >= kMostFolderDepth) continue;  // no folders deeper than that
      Text name = FolderEntryName(below);
      // A name the host would get cut could not find its link again.
      if (!name.empty() && name.size() < wfx::kMaxPath - 1) {
        const ListingRow* row = RowOf(link);
        folderRows_.emplace(name, row ? static_cast<size_t>(row - rows_->data()) : kNoRow);
        folders_.emplace_back(name, std::move(link));
        names.push_back(std::move(name));
        continue;
      }
    }
    // A folder entry shows only what lies below it.
    if (depth_ > 0 && place != Place::kBelow && place != Place::kFolderBelow) continue;
    names.push_back(std::move(link));
  }
  return names;
}

ListedEntry FolderView::Describe(ListedEntry entry) const {
  const auto folder = folderRows_.find(entry.name);
  if (folder != folderRows_.end()) {
    entry.attributes = wfx::kDirectoryAttribute;
    entry.size = 0;
    entry.sizeKnown = true;
    if (folder->second != kNoRow && (*rows_)[folder->second].modified) entry.time = *(*rows_)[folder->second].modified;
    return entry;
  }
  const ListingRow* row = RowOf(entry.name);
  if (!row) return entry;
  if (row->modified) entry.time = *row->modified;
  if (row->size) {
    entry.size = static_cast<uint64_t>(std::max<int64_t>(*row->size, 0));
    // A rounded size is shown until the server is asked, where it is asked.
    entry.sizeKnown = row->exactSize;
  }
  return entry;
}

}  // namespace velmora
