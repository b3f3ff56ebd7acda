// The pages visited in this session, newest last; never stored.
#pragma once

#include <vector>

#include "frame/Text.h"

namespace velmora {

class THistory {
 public:
  void Push(Text url) { items_.push_back(std::move(url)); }
  // Remote path of the page to go back to: "\" when empty, "" with one
  // page (which stays), else "\" + the page below the newest (dropped).
  Text GoBack();
  // The page below the newest, without going there; empty when there is none.
  Text Previous() const { return items_.size() >= 2 ? items_[items_.size() - 2] : Text(); }

  size_t Count() const { return items_.size(); }
  const std::vector<Text>& Items() const { return items_; }

 private:
  std::vector<Text> items_;
};

}  // namespace velmora
