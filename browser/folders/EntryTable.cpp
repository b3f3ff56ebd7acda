#include "browser/folders/EntryTable.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

size_t BytesOf(const EntryRow& row) {
  return sizeof row + (row.listed.name.size() + row.keptUrl.size() + row.link.size()) * sizeof(char16_t);
}

}  // namespace

Text UrlOf(const EntryRow& row, const LinkResolver& page) {
  if (!row.keptUrl.empty() || (row.kind != EntryKind::kLink && row.kind != EntryKind::kFolder)) return row.keptUrl;
  return page.Resolve(row.link);
}

EntryTable::EntryTable(Text base, std::string encoding, std::vector<EntryRow> rows)
    : base_(std::move(base)),
      page_(base_),
      encoding_(std::move(encoding)),
      rows_(std::move(rows)),
      byName_(NameAt{&rows_}, rows_.size()) {
  bytes_ = sizeof *this + base_.size() * sizeof(char16_t);
  for (size_t i = 0; i < rows_.size(); ++i) {
    byName_.Add(i);
    bytes_ += BytesOf(rows_[i]) + 4 * sizeof(void*);
  }
}

bool EntryTable::ShowsLoading() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const EntryRow& row) { return row.kind == EntryKind::kLoading; });
}

const EntryRow* EntryTable::Find(TextView name) const {
  const size_t found = byName_.Find(name);
  return found == byName_.kNone ? nullptr : &rows_[found];
}

void EntryTables::Keep(const Text& folder, Table table) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto old = byFolder_.find(folder); old != byFolder_.end()) {
    bytes_ -= old->second->table->Bytes();
    order_.erase(old->second);
    byFolder_.erase(old);
  }
  bytes_ += table->Bytes();
  order_.push_front(Kept{folder, std::move(table)});
  byFolder_.emplace(folder, order_.begin());
  // The newest table always stays.
  while (bytes_ > kMostBytes && order_.size() > 1) {
    bytes_ -= order_.back().table->Bytes();
    byFolder_.erase(order_.back().folder);
    order_.pop_back();
  }
}

EntryTables::Table EntryTables::Find(const Text& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byFolder_.find(folder);
  if (found == byFolder_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->table;
}

}  // namespace velmora
