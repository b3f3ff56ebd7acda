// What one listing of a page folder decided, kept for every later call that
// names one of its entries: the host knows an entry only by the name it was
// shown, so each name leads to exactly the row it was listed for (its URL,
// its kind, its size and date), and no address is ever worked back out of
// a shown name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/folders/Listings.h"
#include "browser/url/LinkResolver.h"
#include "frame/Text.h"
#include "frame/PlaceIndex.h"

namespace velmora {

enum class EntryKind {
  kFixed,   // the page's own entries: saving it, bookmarking it
  kLink,    // a link of the page: a page or a file, by its answer
  kFolder,  // a folder of the server's tree, listed by entering it
  // A page still on its way: the entry that tells how far it is (opening
  // it lists the folder again), and the one that stops it.
  kLoading,
  kStopLoading,
};

inline bool IsLoadingEntry(EntryKind kind) { return kind == EntryKind::kLoading || kind == EntryKind::kStopLoading; }

struct EntryRow {
  ListedEntry listed;  // the shown name, size, date and attributes
  EntryKind kind = EntryKind::kLink;
  // The absolute address where it is no resolution of `link` against the
  // page (a bucket's objects and folders); empty for every other row, as a
  // page of many links would otherwise hold each address twice. UrlOf
  // gives every row's address.
  Text keptUrl;
  Text link;  // the link as its page holds it
  // The date is the server's (its listing's row, or its answer to a size
  // request), not the moment the plugin started.
  bool datedByServer = false;
  // The date is its listing row's as the server printed it, in the server's
  // own zone and read as if it were UTC, cut to this many seconds (60 where
  // the row shows minutes); 0 for every other date.
  int64_t localTimeStep = 0;
};

// A row's absolute address: its kept one, else its link resolved against
// the page; empty for the page's own entries and the loading ones.
Text UrlOf(const EntryRow& row, const LinkResolver& page);

class EntryTable {
 public:
  EntryTable(Text base, std::string encoding, std::vector<EntryRow> rows);
  // Its index points into its own rows: it stays where it was made.
  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;

  // What the page's links resolve against, and the encoding their queries
  // go out in.
  const Text& Base() const { return base_; }
  const std::string& Encoding() const { return encoding_; }
  const std::vector<EntryRow>& Rows() const { return rows_; }
  Text UrlOf(const EntryRow& row) const { return velmora::UrlOf(row, page_); }
  // The row listed under `name`, or null.
  const EntryRow* Find(TextView name) const;
  // About how much memory the table holds.
  size_t Bytes() const { return bytes_; }
  // True for the listing of a page still on its way: it shows none of the
  // page's entries.
  bool ShowsLoading() const;

 private:
  Text base_;
  LinkResolver page_;  // base_, read once
  std::string encoding_;
  std::vector<EntryRow> rows_;
  struct NameAt {
    const std::vector<EntryRow>* rows;
    TextView operator()(size_t i) const { return (*rows)[i].listed.name; }
  };
  PlaceIndex<NameAt> byName_;  // into rows_
  size_t bytes_ = 0;
};

// The tables of the folders listed so far, by the folder's remote path,
// shared by all calls. A host copying a large tree lists every folder
// before it copies the files, so tables are let go by the memory they hold,
// the least recently used first, never by their number.
class EntryTables {
 public:
  using Table = std::shared_ptr<const EntryTable>;
  static constexpr size_t kMostBytes = size_t{96} << 20;

  void Keep(const Text& folder, Table table);
  // The table of `folder`, or null when it was never listed (or let go).
  Table Find(const Text& folder);

 private:
  struct Kept {
    Text folder;
    Table table;
  };
  std::mutex mutex_;
  std::list<Kept> order_;  // most recently used first
  std::unordered_map<Text, std::list<Kept>::iterator> byFolder_;
  size_t bytes_ = 0;
};

}  // namespace velmora
