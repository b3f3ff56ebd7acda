// What a page folder shows of its page's links, and what a folder entry
// shows.
//
// A link to the same server whose path ends in "/" and lies strictly below
// the page's own folder is a folder entry, named by its path below without
// the "/" ("docs/" gives "docs"). On a server-generated directory listing,
// besides, every file entry takes its size and date from its row, and the
// links up the tree (the parent row, breadcrumbs) and those that only
// re-sort the listing ("?C=M;O=A") are no entries. Other links list as
// they always have.
//
// A folder entry's path lies below its page folder's path ("\" + URL +
// "\sub\deeper"). Such a folder is a folder of the server's tree: it lists
// only what lies below it (its own files and the folders below them), and
// neither the page's own entries (saving, bookmarking) nor anything else, so
// a host copying it by walking the listings never leaves it and never saves
// a page as a file. The walk ends by construction; two guards stop servers
// whose folders lead back to themselves: no folder entries deeper than
// kMostFolderDepth levels, and a folder whose page lies outside a folder
// above it on its path (redirected back up, in a circle, or away) lists
// nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "browser/folders/EntryTable.h"
#include "browser/folders/HostStyle.h"
#include "browser/page/DirectoryListing.h"
#include "browser/page/FetchedPage.h"
#include "browser/url/LinkResolver.h"
#include "frame/Text.h"
#include "frame/PlaceIndex.h"

namespace velmora {

// Folder entries lie at most this many levels below their page folder.
constexpr size_t kMostFolderDepth = 16;

// The folder a page's relative links resolve in, ending with "/"
// ("http://h/pub/a.htm" gives "http://h/pub/").
Text FolderOfAddress(TextView base);

// The name a folder entry is shown by: its path below the folder, without
// the "/" that ends it, escapes decoded, made a plain file name
// ("sub%20folder/" gives "sub folder").
Text FolderEntryName(TextView below, const TextConverter* codec, const HostStyle& host);

class FolderView {
 public:
  // `page`: what the folder shows; `depth`: how many folder entries its
  // path ends in (0 for a page folder);
  // `foldersAbove`: FolderOfAddress of the pages of the folders above it on
  // its path, where they are known.
  FolderView(const FetchedPage& page, size_t depth, const std::vector<Text>& foldersAbove);
  // Its index points into its own rows: it stays where it was made.
  FolderView(const FolderView&) = delete;
  FolderView& operator=(const FolderView&) = delete;

  bool IsListing() const { return rows_.has_value(); }
  // The page's own entries belong to a page folder, not to a folder entry.
  bool ShowsPageEntries() const { return depth_ == 0; }
  // The entries the page's links make, in the links' order: each with the
  // name it asks to be shown by (not yet unique), its address, its kind,
  // and the size and date its row shows. `entry` gives the defaults. On a
  // server listing only its rows are entries: not the listing's own links
  // (sorting, icons, the way up, the sites in its footer). They follow the
  // rows given in `rows` (one large table is made, not two).
  std::vector<EntryRow> Rows(std::vector<Text> links, const ListedEntry& entry, const TextConverter* codec,
                             const HostStyle& host, std::vector<EntryRow> rows = {}) const;

 private:
  enum class Place { kBelow, kFolderBelow, kUp, kElsewhere };
  // Where a link that resolves to `url` leads, seen from the folder;
  // `below` is then its part below the folder.
  Place PlaceOf(const Text& link, const Text& url, Text& below) const;
  const ListingRow* RowOf(TextView href) const;
  // `entry` with what the listing's row shows: size and date.
  static void Describe(EntryRow& entry, const ListingRow* row);

  LinkResolver resolver_;  // the page's address, which its links resolve against
  size_t depth_;
  Text folder_;         // the folder they resolve in
  bool closed_ = false;  // outside a folder above it: shows nothing
  std::optional<std::vector<ListingRow>> rows_;
  struct HrefAt {
    const std::optional<std::vector<ListingRow>>* rows;
    TextView operator()(size_t i) const { return (**rows)[i].href; }
  };
  PlaceIndex<HrefAt> rowIndex_;  // href -> row, into rows_
};

}  // namespace velmora
