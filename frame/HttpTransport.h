// One HTTP exchange, as the platform performs it. Redirects, the scheme
// check and URL encoding are the core's business (browser/HttpClient); the
// transport only sends one request and hands the response over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/Text.h"

namespace velmora {

enum class HttpMethod { Get, Head };

struct HttpHead {
  int status = 0;
  Text reason;               // the status line's reason text
  int64_t contentLength = -1;  // -1: no usable Content-Length header
  Text contentEncoding;      // the Content-Encoding header as sent
  Text contentType;          // the Content-Type header as sent, or empty
  Text location;             // the Location header as sent, or empty
};

class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Write(const char* data, size_t size) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request for `url` (absolute, http or https, already encoded
  // as ASCII) and does not follow redirects. `onHead` sees the response
  // head before any body byte and returns where the body goes (nullptr: the
  // body is not wanted). Transport failures throw Error with a readable
  // message that names the URL. Cookies persist for the transport's life.
  virtual HttpHead Exchange(HttpMethod method, const std::string& url,
                            const std::function<BodySink*(const HttpHead&)>& onHead) = 0;
};

}  // namespace velmora
