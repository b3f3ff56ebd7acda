// One HTTP exchange, as the platform performs it. Redirects, the scheme
// check and URL encoding are the core's business (browser/http/HttpClient);
// the transport only sends one request and hands the response over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/Text.h"

namespace velmora {

enum class HttpMethod { Get, Head };

struct HttpHead {
  std::string url;  // the address that answered (as sent: after redirects, the last one)
  int status = 0;
  Text reason;                 // the status line's reason text
  int64_t contentLength = -1;  // -1: no usable Content-Length header
  Text contentEncoding;        // the Content-Encoding header as sent
  Text contentType;            // the Content-Type header as sent, or empty
  Text contentDisposition;     // the Content-Disposition header as sent, or empty
  Text location;               // the Location header as sent, or empty
  Text etag;                   // the ETag header as sent, or empty
  Text lastModified;           // the Last-Modified header as sent, or empty
  Text contentRange;           // the Content-Range header as sent, or empty
  // Every WWW-Authenticate (Proxy-Authenticate) header's value, joined by
  // ", " as one list of challenges, or empty.
  Text wwwAuthenticate;
  Text proxyAuthenticate;
  // The answer came over HTTP/2: no reason text, and every body framed.
  bool http2 = false;
  // The transport cannot vouch that a body it hands over without an error
  // is whole: it has no length, and no framing the transport checks (no
  // chunks, or chunks whose end the platform does not report), so a
  // connection cut off early looks like the end. Every other body arrives
  // whole or fails.
  bool endsWithConnection = false;
};

// The most bytes an answer's header blocks may take (interim answers and
// trailers included): past it the exchange fails at once, before any body,
// whatever the protocol. Well above what real sites send (cookies and
// policies take a few KiB), well below what holds a copy for long.
constexpr size_t kMostHeaderBytes = 256 * 1024;

// Extra request headers, name and value, sent in this order.
using HttpRequestHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;  // absolute, http or https, already encoded as ASCII
  HttpRequestHeaders headers;
  // When set, the exchange fails (kind Network) if it has not ended by then.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Write(const char* data, size_t size) = 0;
  // Called about once a second while the body waits for its next bytes, so
  // that a long wait can still be stopped: an exception thrown here ends
  // the exchange like one of Write.
  virtual void Waiting() {}
};

// HEAD requests in flight at the same time, on the session of the
// transport that made the batch (its cookies and proxy). Each Add starts
// one request; Wait blocks until at least one has ended and hands those
// over. One thread drives a batch; whatever it runs inside has ended when
// the batch is destroyed, and no batch outlives its deadline by more than a
// moment, whatever the network (name look-ups included) does.
class HttpHeadBatch {
 public:
  struct Done {
    size_t id = 0;
    bool answered = false;  // false: the request failed (`failure` says why)
    HttpHead head;
    Text failure;
  };
  virtual ~HttpHeadBatch() = default;
  // `url` and `headers` as for HttpTransport::Exchange; redirects are not
  // followed.
  virtual void Add(size_t id, const std::string& url, const HttpRequestHeaders& headers) = 0;
  void Add(size_t id, const std::string& url) { Add(id, url, HttpRequestHeaders()); }
  // Empty only when nothing is in flight.
  virtual std::vector<Done> Wait() = 0;
  // How many requests may be in flight at once beyond the `most` the batch
  // was made for, once its connections carry many side by side (HTTP/2);
  // 0 while they do not.
  virtual size_t MultiplexedWidth() const { return 0; }
};

// Every exchange has a connection of its own for as long as it runs: a
// transport may be used from several threads at once, and again from inside
// a sink of one of its own exchanges (a host calling back into the plugin
// from its progress callback). Cookies are shared by all of them.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request and does not follow redirects. `onHead` sees the
  // response head before any body byte and returns where the body goes
  // (nullptr: the body is not wanted). Transport failures throw Error of
  // kind Network with a readable message that names the URL (a request it
  // refuses to make, kind Other; a server name that did not resolve, also
  // one whose look-up was still running when a limit ended the exchange,
  // kind NameNotResolved, in the words of a name that failed). A transfer that brings fewer than
  // kStallLeastBytes in a window of the stall limit fails as stalled
  // (frame/StallLimit.h); the wait for the head counts. An exception thrown
  // by the sink stops the transfer and leaves the call as it was thrown.
  // Every exchange ends on the protocol's terms: header blocks past
  // kMostHeaderBytes fail it (kind Network) before any head is handed over;
  // a body past its Content-Length, or any on a HEAD answer, fails it as
  // soon as it is seen where the protocol frames bodies (HTTP/2), and over
  // HTTP/1.1 the length (or the HEAD answer's head) ends the answer. The
  // sink never gets more than the length the head announced, and bytes
  // after an answer are never read as the next one.
  // Body bytes go to the sink as they arrive, in blocks of at most what one
  // read gets from the network, so the sink can report progress and stop a
  // long transfer.
  virtual HttpHead Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>& onHead) = 0;
  HttpHead Exchange(HttpMethod method, const std::string& url, const HttpRequestHeaders& headers,
                    const std::function<BodySink*(const HttpHead&)>& onHead) {
    return Exchange(HttpRequest{method, url, headers, std::nullopt}, onHead);
  }
  HttpHead Exchange(HttpMethod method, const std::string& url,
                    const std::function<BodySink*(const HttpHead&)>& onHead) {
    return Exchange(HttpRequest{method, url, HttpRequestHeaders(), std::nullopt}, onHead);
  }
  // The login for proxies that ask for one (407), for every exchange and
  // batch from now on: the transport answers the proxy's challenge itself
  // (the proxy of an https:// address sees only the tunnel's request).
  virtual void SetProxyLogin(const Text& user, const Text& password) {
    (void)user;
    (void)password;
  }
  // A batch of at most `most` HEAD requests at a time (or its
  // MultiplexedWidth, when larger), each of which fails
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
