#include "frame/StringList.h"

#include <algorithm>
#include <iterator>

namespace velmora {

bool SortedStringList::Add(Text name) {
  auto at = std::lower_bound(items_.begin(), items_.end(), name,
                             [this](const Text& a, const Text& b) { return Less(a, b); });
  if (at != items_.end() && !Less(name, *at)) return false;
  items_.insert(at, std::move(name));
  return true;
}

void SortedStringList::AddAll(std::vector<Text> names) {
  const auto less = [this](const Text& a, const Text& b) { return Less(a, b); };
  // A stable sort keeps equal names in the order they were added, so the
  // unique pass keeps the first of each run, exactly as one Add() per name.
  std::stable_sort(names.begin(), names.end(), less);
  names.erase(std::unique(names.begin(), names.end(),
                          [this](const Text& a, const Text& b) { return !Less(a, b); }),
              names.end());
  // Merge: on a tie the name already in the list wins.
  std::vector<Text> merged;
  merged.reserve(items_.size() + names.size());
  auto old = items_.begin();
  auto add = names.begin();
  while (old != items_.end() && add != names.end()) {
    if (Less(*add, *old)) {
      merged.push_back(std::move(*add++));
    } else {
      if (!Less(*old, *add)) ++add;  // equal: the new one is a duplicate
      merged.push_back(std::move(*old++));
    }
  }
  std::move(old, items_.end(), std::back_inserter(merged));
  std::move(add, names.end(), std::back_inserter(merged));
  items_ = std::move(merged);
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
