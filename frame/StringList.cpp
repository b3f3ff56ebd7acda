#include "frame/StringList.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

bool SortedStringList::Add(Text name) {
  auto at = std::lower_bound(items_.begin(), items_.end(), name,
                             [this](const Text& a, const Text& b) { return Less(a, b); });
  if (at != items_.end() && !Less(name, *at)) return false;
  items_.insert(at, std::move(name));
  return true;
}

void SortedStringList::AddAll(std::vector<Text> names) {
  // Each name's sort key is made once, into one shared buffer; sorting then
  // compares bytes only. The names already listed go first and the sort is
  // stable, so of equal names the one added first stays, exactly as one
  // Add() per name would keep it.
  const size_t count = items_.size() + names.size();
  const auto nameAt = [&](size_t i) -> Text& {
    return i < items_.size() ? items_[i] : names[i - items_.size()];
  };
  // The first eight key bytes ride along with each reference: most
  // comparisons end there, without a trip to the key buffer.
  struct KeyRef {
    uint64_t head;
    size_t offset, length, index;
  };
  std::string keys;
  std::vector<KeyRef> order;
  order.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string key = env_->NameSortKey(nameAt(i));
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b) {
      head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    }
    order.push_back({head, keys.size(), key.size(), i});
    keys += key;
  }
  const auto keyOf = [&](const KeyRef& ref) {
    return std::string_view(keys).substr(ref.offset, ref.length);
  };
  std::stable_sort(order.begin(), order.end(), [&](const KeyRef& a, const KeyRef& b) {
    if (a.head != b.head) return a.head < b.head;
    return keyOf(a) < keyOf(b);
  });
  std::vector<Text> sorted;
  sorted.reserve(count);
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && keyOf(order[k]) == keyOf(order[k - 1])) continue;
    sorted.push_back(std::move(nameAt(order[k].index)));
  }
  items_ = std::move(sorted);
}

int SortedStringList::IndexOf(TextView name) const {
  auto at = std::lower_bound(items_.begin(), items_.end(), name,
                             [this](const Text& a, TextView b) { return Less(a, b); });
  if (at == items_.end() || Less(name, *at)) return -1;
  return static_cast<int>(at - items_.begin());
}

bool SortedStringList::Remove(TextView name) {
  const int at = IndexOf(name);
  if (at < 0) return false;
  items_.erase(items_.begin() + at);
  return true;
}

}  // namespace velmora
