#include "browser/folders/FolderEntries.h"

#include <algorithm>
#include <string>

#include "browser/folders/ShownNames.h"
#include "browser/url/SafeFileName.h"
#include "browser/url/UrlHelpers.h"
#include "frame/WfxTypes.h"

namespace velmora {

namespace {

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

// The path of an address on its server ("http://h/pub/" gives "/pub/").
TextView PathOf(TextView url) {
  const size_t authority = url.find(u"//");
  if (authority == TextView::npos) return TextView();
  const size_t path = url.find_first_of(u"/?#", authority + 2);
  return path == TextView::npos || url[path] != u'/' ? TextView() : url.substr(path);
}

}  // namespace

Text FolderOfAddress(TextView base) {
  // The folder relative links are resolved in.
  Text folder = PageBaseURL(base);
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

Text FolderEntryName(TextView below, const TextConverter* codec, const HostStyle& host) {
  if (EndsWith(below, u"/")) below.remove_suffix(1);
  Text name = SafeFileName(DecodeEscapesForReading(below, codec));
  if (host.hidesDotNames && !name.empty() && name[0] == u'.') name.insert(0, 1, u'_');
  return name;
}

FolderView::FolderView(const FetchedPage& page, size_t depth, const std::vector<Text>& foldersAbove)
    : resolver_(page.base),
      depth_(depth),
      folder_(FolderOfAddress(page.base)),
      rows_(ReadDirectoryListing(page.text, PathOf(folder_))),
      rowIndex_(HrefAt{&rows_}, rows_ ? rows_->size() : 0) {
  for (const Text& above : foldersAbove) {
    if (folder_.size() <= above.size() || !StartsWith(folder_, above)) closed_ = true;
  }
  if (!rows_) return;
  for (size_t i = 0; i < rows_->size(); ++i) rowIndex_.Add(i);
}

const ListingRow* FolderView::RowOf(TextView href) const {
  if (!rows_) return nullptr;
  const size_t found = rowIndex_.Find(href);
  return found == rowIndex_.kNone ? nullptr : &(*rows_)[found];
}

FolderView::Place FolderView::PlaceOf(const Text& link, const Text& url, Text& below) const {
  TextView plain;
  if (IsPlainRelative(link, plain)) {
    below = Text(plain);
    return EndsWith(plain, u"/") ? Place::kFolderBelow : Place::kBelow;
  }
  const Text target(BeforeAny(url, u"#"));
  if (target.size() > folder_.size() && StartsWith(target, folder_) && target[folder_.size()] != u'?') {
    below = target.substr(folder_.size());
    return EndsWith(below, u"/") && below.find(u'?') == Text::npos ? Place::kFolderBelow : Place::kBelow;
  }
  // The folder itself or one above it, on the same server.
  if (EndsWith(target, u"/") && target.find(u'?') == Text::npos && StartsWith(folder_, target)) return Place::kUp;
  return Place::kElsewhere;
}

void FolderView::Describe(EntryRow& entry, const ListingRow* row) {
  if (!row) return;
  if (row->modified) {
    entry.listed.time = *row->modified;
    entry.datedByServer = true;
    entry.localTimeStep = row->localTime ? row->timeStep : 0;
  }
  if (row->size) {
    entry.listed.size = static_cast<uint64_t>(std::max<int64_t>(*row->size, 0));
    // A rounded size is shown until the server is asked, where it is asked.
    entry.listed.sizeKnown = row->exactSize;
  }
}

std::vector<EntryRow> FolderView::Rows(std::vector<Text> links, const ListedEntry& entry,
                                       const TextConverter* codec, const HostStyle& host,
                                       std::vector<EntryRow> rows) const {
  if (closed_) return rows;
  rows.reserve(rows.size() + links.size());
  for (Text& link : links) {
    const ListingRow* row = RowOf(link);
    // A listing's entries are its rows; the rest is the listing's own.
    if (IsListing() && (!row || row->toParent)) continue;
    EntryRow made;
    made.listed = entry;
    // The address, where the row's place or name needs it: most links are
    // named by themselves, and the table gives each address when asked.
    Text url;
    const auto address = [&]() -> const Text& {
      if (url.empty()) url = resolver_.Resolve(link);
      return url;
    };
    Text below;
    // A listing's absolute links (IIS) are named by their part below the folder.
    const bool absoluteRow = row && !link.empty() && link[0] == u'/';
    const Place place =
        depth_ == 0 && !EndsLikeAFolder(link) && !absoluteRow ? Place::kBelow : PlaceOf(link, address(), below);
    if (place == Place::kUp && IsListing()) continue;
    if (place == Place::kFolderBelow && depth_ >= kMostFolderDepth) continue;  // no folders deeper than that
    if (place == Place::kFolderBelow) {
      made.listed.name = FolderEntryName(below, codec, host);
      if (!made.listed.name.empty()) {
        made.kind = EntryKind::kFolder;
        made.listed.attributes = wfx::kDirectoryAttribute;
        made.listed.size = 0;
        made.listed.sizeKnown = true;
        if (row && row->modified) {
          made.listed.time = *row->modified;
          made.datedByServer = true;
          made.localTimeStep = row->localTime ? row->timeStep : 0;
        }
        made.link = std::move(link);
        rows.push_back(std::move(made));
        continue;
      }
    }
    // A folder entry shows only what lies below it.
    if (depth_ > 0 && place != Place::kBelow && place != Place::kFolderBelow) continue;
    const TextView named = absoluteRow && place == Place::kBelow ? TextView(below) : TextView(link);
    made.listed.name = ShownNameOfLink(named, IsNamedByItsAddress(named) ? TextView(address()) : TextView(), codec, host);
    Describe(made, row);
    made.link = std::move(link);
    rows.push_back(std::move(made));
  }
  return rows;
}

}  // namespace velmora
