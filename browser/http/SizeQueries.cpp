#include "browser/http/SizeQueries.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "browser/http/HttpDate.h"

namespace velmora {

SizeAnswer SizeAnswerOf(const HttpHead& head) {
  SizeAnswer answer;
  answer.size = head.contentLength;
  if (!head.lastModified.empty()) answer.modified = ParseHttpDate(head.lastModified);
  return answer;
}

void SizeQueries::Ask(HttpClient& client, const std::vector<Text>& urls, size_t inFlight,
                      std::chrono::milliseconds limit) {
  std::vector<Text> asked;
  std::unordered_set<Text> seen;
  for (const Text& url : urls) {
    if (listing_.count(url) != 0 || !seen.insert(url).second) continue;
    if (const auto remembered = cache_.Find(url)) {
      listing_[url] = *remembered;
    } else {
      asked.push_back(url);
    }
  }
  if (asked.empty()) return;
  const size_t most = std::clamp<size_t>(inFlight, 1, kMostInFlight);
  const auto answers = client.HeadAll(asked, most, std::chrono::steady_clock::now() + limit);
  for (size_t i = 0; i < asked.size(); ++i) {
    if (answers[i]) {
      const SizeAnswer answer = SizeAnswerOf(*answers[i]);
      cache_.Remember(asked[i], answer);
      listing_[asked[i]] = answer;
    } else {
      listing_[asked[i]] = SizeAnswer();  // a failure: size 0, the listing's date
    }
  }
}

std::optional<SizeAnswer> SizeQueries::Answer(const Text& url) {
  const auto found = listing_.find(url);
  if (found != listing_.end()) return found->second;
  return cache_.Find(url);
}

}  // namespace velmora
