#include "browser/folders/FolderLinks.h"

#include <utility>

namespace velmora {

void FolderLinks::Remember(const Text& folderPath, Text link) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [at, added] = links_.insert_or_assign(folderPath, std::move(link));
  if (!added) return;
  order_.push_back(at->first);
  if (order_.size() > kMostRemembered) {
    links_.erase(order_.front());
    order_.pop_front();
  }
}

Text FolderLinks::LinkOf(const Text& folderPath) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = links_.find(folderPath);
  return found == links_.end() ? Text() : found->second;
}

}  // namespace velmora
