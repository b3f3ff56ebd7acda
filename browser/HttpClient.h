// The plugin's HTTP client: http and https only, redirects (300, 301, 302,
// 303, 307, 308) followed at most 5 times in a row, URLs sent byte for byte
// as the page wrote them. One exchange at a time goes through the platform's
// transport, which keeps the connections and the cookies.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/HttpTransport.h"
#include "frame/Text.h"

namespace velmora {

class HttpClient {
 public:
  explicit HttpClient(std::unique_ptr<HttpTransport> transport);

  // GET, following redirects. `onHead` sees the final response's head and
  // returns the sink for its body (nullptr: not wanted). Throws Error.
  HttpHead Get(TextView url, const std::function<BodySink*(const HttpHead&)>& onHead);
  // The same with extra request headers, sent again after each redirect.
  HttpHead Get(TextView url, const HttpRequestHeaders& headers,
               const std::function<BodySink*(const HttpHead&)>& onHead);
  // HEAD, following redirects. Throws Error.
  HttpHead Head(TextView url);
  // HEAD of every URL, up to `most` requests in flight at a time where the
  // transport can, each answer exactly what Head gives (redirects
  // included); a failure, and a request not started by `deadline`, is
  // empty. Blocks until every request has ended.
  std::vector<std::optional<HttpHead>> HeadAll(const std::vector<Text>& urls, size_t most,
                                               std::chrono::steady_clock::time_point deadline);

 private:
  HttpHead Request(HttpMethod method, TextView url, const HttpRequestHeaders& headers,
                   const std::function<BodySink*(const HttpHead&)>& onHead);

  // The wire form of a URL to request; throws for what cannot be asked.
  std::string FirstHop(TextView url) const;
  // Where a response sends the request next; empty when it is the answer.
  // Throws past the redirect limit or for a target that cannot be asked.
  static std::string NextHop(const std::string& wire, const HttpHead& head, int redirectsSoFar);

  std::unique_ptr<HttpTransport> transport_;
};

// The URL as it goes on the wire: U+0080..U+00FF as that byte percent-
// encoded, higher characters as their UTF-8 bytes percent-encoded, spaces
// as %20, every other ASCII character unchanged.
std::string EncodeRequestUrl(TextView url);
// Resolves a Location header against the URL it came from (RFC 3986).
std::string ResolveRedirect(const std::string& base, const std::string& location);

}  // namespace velmora
