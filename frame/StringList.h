// The sorted, duplicate-free list behind every folder listing and the
// bookmarks: names ordered by the user locale's case-insensitive comparison;
// a name equal to one already present is dropped, so the first one stays.
#pragma once

#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

class SortedStringList {
 public:
  explicit SortedStringList(const Env& env) : env_(&env) {}

  // Adds one name at its sorted place unless an equal one is present.
  // Returns false when it was dropped as a duplicate.
  bool Add(Text name);
  // Adds many names as if Add() were called on each in order, in
  // O(n log n) overall: used for pages with hundreds of thousands of links.
  void AddAll(std::vector<Text> names);
  // Index of the name equal to `name`, or -1.
  int IndexOf(TextView name) const;
  bool Remove(TextView name);
  void Clear() { items_.clear(); }

  size_t Count() const { return items_.size(); }
  const Text& operator[](size_t i) const { return items_[i]; }
  const std::vector<Text>& Items() const { return items_; }

 private:
  bool Less(TextView a, TextView b) const { return env_->CompareNames(a, b) < 0; }

  const Env* env_;
  std::vector<Text> items_;
};

}  // namespace velmora
