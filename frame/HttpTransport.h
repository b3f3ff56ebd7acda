// One HTTP exchange, as the platform performs it. Redirects, the scheme
// check and URL encoding are the core's business (browser/HttpClient); the
// transport only sends one request and hands the response over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  Text etag;                 // the ETag header as sent, or empty
  Text lastModified;         // the Last-Modified header as sent, or empty
  Text contentRange;         // the Content-Range header as sent, or empty
};

// Extra request headers, name and value, sent in this order.
using HttpRequestHeaders = std::vector<std::pair<std::string, std::string>>;

class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Write(const char* data, size_t size) = 0;
};

// HEAD requests in flight at the same time, on the session of the
// transport that made the batch (its connections, cookies and proxy). Each
// Add starts one request; Wait blocks until at least one has ended and hands
// those over. One thread drives a batch; whatever it runs inside has ended
// when the batch is destroyed.
class HttpHeadBatch {
 public:
  struct Done {
    size_t id = 0;
    bool answered = false;  // false: the request failed (`failure` says why)
    HttpHead head;
    Text failure;
  };
  virtual ~HttpHeadBatch() = default;
  // `url` as for HttpTransport::Exchange; redirects are not followed.
  virtual void Add(size_t id, const std::string& url) = 0;
  // Empty only when nothing is in flight.
  virtual std::vector<Done> Wait() = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request for `url` (absolute, http or https, already encoded
  // as ASCII) and does not follow redirects. `onHead` sees the response
  // head before any body byte and returns where the body goes (nullptr: the
  // body is not wanted). Transport failures throw Error of kind Network
  // with a readable message that names the URL (a request it refuses to
  // make, kind Other). Cookies persist for the transport's life.
  // An exception thrown by the sink stops the transfer and leaves the call
  // as it was thrown. Body bytes go to the sink as they arrive, in blocks of
  // at most what one read gets from the network, so the sink can report
  // progress and stop a long transfer.
  virtual HttpHead Exchange(HttpMethod method, const std::string& url, const HttpRequestHeaders& headers,
                            const std::function<BodySink*(const HttpHead&)>& onHead) = 0;
  HttpHead Exchange(HttpMethod method, const std::string& url,
                    const std::function<BodySink*(const HttpHead&)>& onHead) {
    return Exchange(method, url, HttpRequestHeaders(), onHead);
  }
  // A batch of at most `most` HEAD requests at a time, each of which fails
  // as timed out when it has not ended by `deadline`. nullptr: this
  // transport asks one at a time only.
  virtual std::unique_ptr<HttpHeadBatch> NewHeadBatch(size_t most,
                                                      std::chrono::steady_clock::time_point deadline) {
    (void)most;
    (void)deadline;
    return nullptr;
  }
};

}  // namespace velmora
