#include "browser/folders/ObjectHistory.h"

namespace velmora {

Text THistory::GoBack() {
  if (items_.empty()) return u"\\";
  // With one page there is nowhere to go back to; it stays as the current one.
  if (items_.size() == 1) return Text();
  items_.pop_back();
  return u"\\" + items_.back();
}

}  // namespace velmora
