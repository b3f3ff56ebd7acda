// The plugin's HTTP client: http and https only, redirects (300, 301, 302,
// 303, 307, 308) followed at most 5 times in a row, URLs sent byte for byte
// as the page wrote them, never with their fragment. The platform's
// transport keeps the connections and the cookies; requests may go out from
// several threads at once.
#pragma once

#include <deque>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/Env.h"
#include "frame/HttpTransport.h"
#include "frame/Text.h"
#include "browser/url/RequestUrl.h"

namespace velmora {

// Whether a redirect may be followed to `next` (the request bytes of the
// address it leads to).
using RedirectGuard = std::function<bool(const std::string& next)>;

class HttpClient {
 public:
  explicit HttpClient(std::unique_ptr<HttpTransport> transport);

  // GET, following redirects. `onHead` sees the final response's head and
  // returns the sink for its body (nullptr: not wanted). Throws Error.
  HttpHead Get(TextView url, const std::function<BodySink*(const HttpHead&)>& onHead);
  // The same with extra request headers, sent again after each redirect,
  // a moment by which the whole of it (redirects included) has ended, and
  // the redirects it may follow (all, without a guard; one it may not is an
  // Error, and nothing is asked of its address).
  HttpHead Get(TextView url, const HttpRequestHeaders& headers,
               const std::function<BodySink*(const HttpHead&)>& onHead,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
               const RedirectGuard& mayFollow = RedirectGuard());
  // HEAD, following redirects. Throws Error.
  HttpHead Head(TextView url);
  // HEAD of every URL, up to `most` requests in flight at a time where the
  // transport can, each answer exactly what Head gives (redirects
  // included); a failure, and a request not started by `deadline`, is
  // empty. Blocks until every request has ended.
  std::vector<std::optional<HttpHead>> HeadAll(const std::vector<Text>& urls, size_t most,
                                               std::chrono::steady_clock::time_point deadline);

  // An address is Unicode text; the server must get the bytes the page held
  // for it. The client remembers those bytes for the addresses made from
  // links (the latest few thousand), so that opening, reloading, going back
  // and copying all ask for the same bytes. Other addresses go as UTF-8.
  void RememberRequestBytes(const Text& url, std::string bytes);
  std::string RequestBytes(TextView url) const;

 private:
  HttpHead Request(HttpMethod method, TextView url, const HttpRequestHeaders& headers,
                   const std::function<BodySink*(const HttpHead&)>& onHead,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                   const RedirectGuard& mayFollow = RedirectGuard());

  // The wire form of a URL to request; throws for what cannot be asked.
  std::string FirstHop(TextView url) const;
  // Where a response sends the request next; empty when it is the answer.
  // Throws past the redirect limit or for a target that cannot be asked.
  static std::string NextHop(const std::string& wire, const HttpHead& head, int redirectsSoFar);

  std::unique_ptr<HttpTransport> transport_;
  mutable std::mutex mutex_;  // guards the remembered request bytes
  std::unordered_map<Text, std::string> requestBytes_;
  std::deque<Text> requestBytesOrder_;  // oldest first
};

}  // namespace velmora
