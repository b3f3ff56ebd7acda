// The sizes of a listing's entries: asked together, several at a time,
// while the listing is built, and remembered per URL for a while, so the
// host's walk through the records and the next listing of the same page
// answer from memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "browser/http/HttpClient.h"
#include "browser/http/UrlMemory.h"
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

using SizeCache = UrlMemory<SizeAnswer>;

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
