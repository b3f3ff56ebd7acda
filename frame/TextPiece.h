// A piece of a text that shares its buffer with other pieces: the many short
// strings cut from one page (a listing's links) then cost one allocation in
// all instead of one each. Read it as a TextView; it becomes a Text where
// one is asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "frame/Text.h"

namespace velmora {

class TextPiece {
 public:
  TextPiece() = default;
  // `length` units of `whole` from `offset` on. The buffer may still grow
  // behind the pieces already cut from it (they hold places, not pointers);
  // it may not change what they cover.
  TextPiece(std::shared_ptr<const Text> whole, size_t offset, size_t length)
      : whole_(std::move(whole)), offset_(offset), length_(length) {}

  TextView View() const { return whole_ ? TextView(whole_->data() + offset_, length_) : TextView(); }
  operator TextView() const { return View(); }
  operator Text() const { return Text(View()); }

  bool empty() const { return length_ == 0; }
  size_t size() const { return length_; }

  friend bool operator==(const TextPiece& a, const TextPiece& b) { return a.View() == b.View(); }
  friend bool operator==(const TextPiece& a, TextView b) { return a.View() == b; }

 private:
  std::shared_ptr<const Text> whole_;
  size_t offset_ = 0;
  size_t length_ = 0;
};

}  // namespace velmora
