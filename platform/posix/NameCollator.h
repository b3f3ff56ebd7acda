// The order of names in listings and bookmarks: the user locale's
// case-insensitive comparison. ICU's collator at secondary strength (letter
// case ignored, accents kept) where it opens; a Latin-1 case fold otherwise.
#pragma once

#include <memory>
#include <string>

#include "frame/Text.h"

namespace velmora {

class NameCollator {
 public:
  NameCollator();
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;

  // <0, 0 or >0.
  int Compare(TextView a, TextView b) const;
  // Bytes whose byte-wise order is Compare's order.
  std::string SortKey(TextView text) const;
  // SortKey(text) put behind `keys`.
  void AppendSortKey(TextView text, std::string& keys) const;
  // False when ICU could not open a collator and the fold decides.
  bool UsesIcu() const { return collator_ != nullptr; }

 private:
  struct Collator;
  std::unique_ptr<Collator> collator_;
};

// The fallback order: unit by unit after folding ASCII and Latin-1 capitals.
int CompareFolded(TextView a, TextView b);
std::string FoldedSortKey(TextView text);

}  // namespace velmora
