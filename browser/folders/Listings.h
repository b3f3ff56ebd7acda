// The listings the host is walking through, one per find handle: each is
// built whole by FsFindFirstW and read record by record by FsFindNextW, so
// two panels (or two threads) listing at once never mix their records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"
#include "frame/WfxTypes.h"

namespace velmora {

class EntryTable;

// One entry as the host receives it.
struct ListedEntry {
  Text name;
  uint64_t size = 100;
  FileTime time;  // creation, last access and last write alike
  uint32_t attributes = 0;
  // The size is the file's own (a listing's exact count, or a folder's 0):
  // no size request for it.
  bool sizeKnown = false;
};

void FillFindData(wfx::FindDataW& record, const ListedEntry& entry);

class ListingTable {
 public:
  // Hosts that never close a listing cannot make the table grow for ever:
  // past this many, the oldest open listing goes.
  static constexpr size_t kMostOpen = 64;

  // Keeps the entries after the first (already handed over) for FsFindNextW;
  // returns the listing's handle (never 0 or kInvalidHandle).
  uintptr_t Open(std::vector<ListedEntry> entries);
  // The same for a page folder's table (not empty): its rows are read where
  // they are, not copied.
  uintptr_t Open(std::shared_ptr<const EntryTable> table);
  // The next record of a listing; false at its end or for an unknown handle.
  bool Next(uintptr_t handle, wfx::FindDataW& record);
  void Close(uintptr_t handle);
  size_t OpenCount() const;

 private:
  struct Walk {
    std::vector<ListedEntry> entries;
    std::shared_ptr<const EntryTable> table;  // read instead of `entries` when set
    size_t next = 1;
    size_t Count() const;
    const ListedEntry& At(size_t index) const;
  };
  uintptr_t Add(Walk walk);
  mutable std::mutex mutex_;
  std::map<uintptr_t, Walk> open_;
  uintptr_t lastHandle_ = 0;
};

}  // namespace velmora
