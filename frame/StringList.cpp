#include "frame/StringList.h"
#include "frame/NameKeys.h"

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
  // The names already listed go first, so of equal names the one added
  // first stays, exactly as one Add() per name would keep it.
  const size_t count = items_.size() + names.size();
  const auto nameAt = [&](size_t i) -> Text& {
    return i < items_.size() ? items_[i] : names[i - items_.size()];
  };
  NameKeys keys(*env_, count);
  for (size_t i = 0; i < count; ++i) keys.Add(nameAt(i));
  std::vector<Text> sorted;
  sorted.reserve(count);
  for (const NameKeys::Placed& placed : keys.Order()) {
    if (!placed.repeat) sorted.push_back(std::move(nameAt(placed.place)));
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
