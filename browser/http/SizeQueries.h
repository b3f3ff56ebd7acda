// The sizes of a listing's entries: asked together, several at a time,
// while the listing is built, and remembered per URL for a while, so the
// host's walk through the records and the next listing of the same page
// answer from memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "browser/http/HttpClient.h"
#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

struct SizeAnswer {
  int64_t size = 0;                  // the Content-Length; -1 unknown, 0 for a failure
  std::optional<FileTime> modified;  // Last-Modified, when the answer carried one
  friend bool operator==(const SizeAnswer& a, const SizeAnswer& b) {
    return a.size == b.size && a.modified == b.modified;
  }
};

// What a HEAD answer tells of a file.
SizeAnswer SizeAnswerOf(const HttpHead& head);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Answers remembered per URL for kLifetime; the oldest go first when there
// are more than kMostEntries. Shared by the listings of all threads.
class SizeCache {
 public:
  static constexpr std::chrono::minutes kLifetime{10};
  static constexpr size_t kMostEntries = 20000;

  explicit SizeCache(SteadyClock clock = &std::chrono::steady_clock::now);
  // Empty when not remembered or no longer fresh.
  std::optional<SizeAnswer> Find(const Text& url);
  void Remember(const Text& url, const SizeAnswer& answer);
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  struct Entry {
    SizeAnswer answer;
    std::chrono::steady_clock::time_point expires;
  };
  SteadyClock clock_;
  std::unordered_map<Text, Entry> entries_;
  std::deque<std::pair<Text, std::chrono::steady_clock::time_point>> order_;  // oldest first
};

// The sizes of one listing's entries: what the cache remembers, and the
// rest asked together.
class SizeQueries {
 public:
  static constexpr size_t kMostInFlight = 8;

  explicit SizeQueries(SizeCache& cache) : cache_(cache) {}

  // Asks the URLs neither this listing nor the cache has an answer for,
  // `inFlight` (1 to kMostInFlight) at a time, and returns once every
  // answer is in. A request still waiting after `limit` counts as failed.
  void Ask(HttpClient& client, const std::vector<Text>& urls, size_t inFlight, std::chrono::milliseconds limit);
  // The answer for a URL of this listing, or a remembered one; empty when
  // it was not asked.
  std::optional<SizeAnswer> Answer(const Text& url);

 private:
  SizeCache& cache_;
  // This listing's answers, failures included: a failure counts as 0 here
  // and is asked again by the next listing.
  std::unordered_map<Text, SizeAnswer> listing_;
};

}  // namespace velmora
