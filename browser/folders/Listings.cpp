/*
 * Keeps a position for each open listing and copies one entry per call into the host's record. A
 * walk holds either its own entries or a share of a finished table, and the rest of the code reads
 * both alike. Walks start at index 1 because FindFirstFile fills the first record itself before it
 * opens one. One mutex guards the walks and the handle counter.
 */
#include "browser/folders/Listings.h"
#include "browser/folders/EntryTable.h"
#include "frame/Characters.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// Copies a name into cFileName, cut to what the field holds with its
// terminator, never splitting a surrogate pair.
void CopyName(wfx::FindDataW& record, TextView name) {
  size_t count = std::min(name.size(), wfx::kMaxPath - 1);
  if (count < name.size() && count > 0 && IsHighSurrogate(name[count - 1])) --count;
  std::copy_n(name.begin(), count, record.cFileName);
  record.cFileName[count] = u'\0';
}

}  // namespace

void FillFindData(wfx::FindDataW& record, const ListedEntry& entry) {
  std::memset(&record, 0, sizeof record);
  CopyName(record, entry.name);
  record.dwFileAttributes = entry.attributes;
  // The size is split into two 32-bit halves: 5 GiB gives 1 here and 0x40000000 below.
  record.nFileSizeHigh = static_cast<uint32_t>(entry.size >> 32);
  record.nFileSizeLow = static_cast<uint32_t>(entry.size);
  const wfx::FileTime time{entry.time.low, entry.time.high};
  record.ftCreationTime = record.ftLastAccessTime = record.ftLastWriteTime = time;
}

size_t ListingTable::Walk::Count() const { return table ? table->Rows().size() : entries.size(); }

const ListedEntry& ListingTable::Walk::At(size_t index) const {
  return table ? table->Rows()[index].listed : entries[index];
}

uintptr_t ListingTable::Open(std::vector<ListedEntry> entries) { return Add(Walk{std::move(entries), nullptr, 1}); }

uintptr_t ListingTable::Open(std::shared_ptr<const EntryTable> table) { return Add(Walk{{}, std::move(table), 1}); }

uintptr_t ListingTable::Add(Walk walk) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Handles count up from 1 and never reach the invalid handle's value.
  do {
    ++lastHandle_;
  } while (lastHandle_ == 0 || lastHandle_ == wfx::kInvalidHandle || lastHandle_ == ~uintptr_t{0} ||
           open_.count(lastHandle_) != 0);
  // At the limit one walk is dropped before the new one goes in; Next then answers false for its
  // handle, as at the end of a listing.
  if (open_.size() >= kMostOpen) open_.erase(open_.begin());
  open_[lastHandle_] = std::move(walk);
  return lastHandle_;
}

bool ListingTable::Next(uintptr_t handle, wfx::FindDataW& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = open_.find(handle);
  if (found == open_.end()) return false;
  Walk& walk = found->second;
  if (walk.next >= walk.Count()) return false;  // and stays at the end
  // Filled while the lock is held, since a Close on another thread could otherwise free the entry
  // during the copy.
  FillFindData(record, walk.At(walk.next++));
  return true;
}

void ListingTable::Close(uintptr_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing a handle that is unknown or already dropped changes nothing.
  open_.erase(handle);
}

size_t ListingTable::OpenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.size();
}

}  // namespace velmora
