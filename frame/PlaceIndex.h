// Many texts found again by their text: a flat table of the places where
// the caller keeps them (the rows of a listing, the links of a page), so
// adding one costs no allocation of its own, only now and then a larger
// table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "frame/Text.h"

namespace velmora {

// Texts the same when their units are.
struct ExactTexts {
  static size_t Hash(TextView text) { return std::hash<TextView>()(text); }
  static bool Same(TextView a, TextView b) { return a == b; }
};

// `TextAt` gives the text at a place: TextView(size_t). The texts of the
// places added must stay as they are while the index is used. `Texts`
// tells which texts are the same (Hash and Same, as ExactTexts).
template <typename TextAt, typename Texts = ExactTexts>
class PlaceIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit PlaceIndex(TextAt textAt, size_t expected = 0) : textAt_(std::move(textAt)) {
    size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_.assign(slots, Slot());
  }

  // The place of a text the same as `text`, or kNone.
  size_t Find(TextView text) const {
    const uint32_t hash = HashOf(text);
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      const Slot& slot = slots_[at];
      if (slot.placePlusOne == 0) return kNone;
      if (slot.hash == hash && Texts::Same(textAt_(slot.placePlusOne - 1), text)) return slot.placePlusOne - 1;
    }
  }

  // Adds `place` unless a text the same as its own is there: false then
  // (the first place stays).
  bool Add(size_t place) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const TextView text = textAt_(place);
    const uint32_t hash = HashOf(text);
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      Slot& slot = slots_[at];
      if (slot.placePlusOne == 0) {
        slot = Slot{hash, static_cast<uint32_t>(place + 1)};
        ++count_;
        return true;
      }
      if (slot.hash == hash && Texts::Same(textAt_(slot.placePlusOne - 1), text)) return false;
    }
  }

  size_t Count() const { return count_; }

 private:
  // Eight bytes a slot: a listing's places fit in 32 bits many times over.
  struct Slot {
    uint32_t hash = 0;
    uint32_t placePlusOne = 0;  // 0: free
  };

  static uint32_t HashOf(TextView text) {
    const size_t hash = Texts::Hash(text);
    return static_cast<uint32_t>(hash ^ (static_cast<uint64_t>(hash) >> 32));
  }
  size_t Mask() const { return slots_.size() - 1; }

  // Twice the slots: at most half of them are ever taken.
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.placePlusOne == 0) continue;
      size_t at = slot.hash & Mask();
      while (slots_[at].placePlusOne != 0) at = (at + 1) & Mask();
      slots_[at] = slot;
    }
  }

  TextAt textAt_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace velmora
