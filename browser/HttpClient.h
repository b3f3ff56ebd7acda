// The plugin's HTTP client: http and https only, redirects (300, 301, 302,
// 303, 307, 308) followed at most 5 times in a row, URLs sent byte for byte
// as the page wrote them. One exchange at a time goes through the platform's
// transport, which keeps the connections and the cookies.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

 private:
  HttpHead Request(HttpMethod method, TextView url, const HttpRequestHeaders& headers,
                   const std::function<BodySink*(const HttpHead&)>& onHead);

  std::unique_ptr<HttpTransport> transport_;
};

// The URL as it goes on the wire: U+0080..U+00FF as that byte percent-
// encoded, higher characters as their UTF-8 bytes percent-encoded, spaces
// as %20, every other ASCII character unchanged.
std::string EncodeRequestUrl(TextView url);
// Resolves a Location header against the URL it came from (RFC 3986).
std::string ResolveRedirect(const std::string& base, const std::string& location);

}  // namespace velmora
