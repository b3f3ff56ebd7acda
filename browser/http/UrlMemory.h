// What the plugin learnt about URLs (sizes, what an address answers with),
// remembered per URL for kLifetime, so a walk through a listing, the next
// listing and the copy after an open answer from memory; the oldest go
// first when there are more than kMostEntries. Shared by all threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "frame/Text.h"

namespace velmora {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

template <typename Value>
class UrlMemory {
 public:
  static constexpr std::chrono::minutes kLifetime{10};
  static constexpr size_t kMostEntries = 20000;

  explicit UrlMemory(SteadyClock clock = &std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Empty when not remembered or no longer fresh.
  std::optional<Value> Find(const Text& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(url);
    if (found == entries_.end()) return std::nullopt;
    if (clock_() >= found->second.expires) {
      entries_.erase(found);
      return std::nullopt;
    }
    return found->second.value;
  }

  void Remember(const Text& url, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto expires = clock_() + kLifetime;
    entries_[url] = Entry{value, expires};
    order_.emplace_back(url, expires);
    // The order keeps one line per Remember; a line whose entry has been
    // remembered again since is stale and only dropped.
    while (entries_.size() > kMostEntries || order_.size() > 2 * kMostEntries) {
      const auto& [oldUrl, oldExpires] = order_.front();
      const auto entry = entries_.find(oldUrl);
      if (entry != entries_.end() && entry->second.expires == oldExpires) entries_.erase(entry);
      order_.pop_front();
    }
  }

  // The address answered otherwise since: what was learnt no longer holds.
  void Forget(const Text& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(url);
  }

  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    Value value;
    std::chrono::steady_clock::time_point expires;
  };
  mutable std::mutex mutex_;
  SteadyClock clock_;
  std::unordered_map<Text, Entry> entries_;
  std::deque<std::pair<Text, std::chrono::steady_clock::time_point>> order_;  // oldest first
};

}  // namespace velmora
