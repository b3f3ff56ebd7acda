// Many texts found again by their text: a flat table of the places where
// the caller keeps them (the rows of a listing, the links of a page), so
// adding one costs no allocation of its own, only now and then a larger
// table. Texts are compared exactly.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "frame/Text.h"

namespace velmora {

// `TextAt` gives the text at a place: TextView(size_t). The texts of the
// places added must stay as they are while the index is used.
template <typename TextAt>
class PlaceIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit PlaceIndex(TextAt textAt, size_t expected = 0) : textAt_(std::move(textAt)) {
    size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_.assign(slots, Slot());
  }

  // The place of a text equal to `text`, or kNone.
  size_t Find(TextView text) const {
    const size_t hash = Hash(text);
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      const Slot& slot = slots_[at];
      if (slot.place == kNone) return kNone;
      if (slot.hash == hash && textAt_(slot.place) == text) return slot.place;
    }
  }

  // Adds `place` unless a text equal to its own is there: false then (the
  // first place stays).
  bool Add(size_t place) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const TextView text = textAt_(place);
    const size_t hash = Hash(text);
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      Slot& slot = slots_[at];
      if (slot.place == kNone) {
        slot = Slot{hash, place};
        ++count_;
        return true;
      }
      if (slot.hash == hash && textAt_(slot.place) == text) return false;
    }
  }

  size_t Count() const { return count_; }

 private:
  struct Slot {
    size_t hash = 0;
    size_t place = kNone;
  };

  static size_t Hash(TextView text) { return std::hash<TextView>()(text); }
  size_t Mask() const { return slots_.size() - 1; }

  // Twice the slots: at most half of them are ever taken.
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.place == kNone) continue;
      size_t at = slot.hash & Mask();
      while (slots_[at].place != kNone) at = (at + 1) & Mask();
      slots_[at] = slot;
    }
  }

  TextAt textAt_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace velmora
