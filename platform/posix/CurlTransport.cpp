#include "platform/posix/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "frame/Error.h"
#include "frame/StallLimit.h"
#include "frame/Characters.h"
#include "platform/posix/ModuleLife.h"

namespace velmora {
namespace {

constexpr long kConnectTimeoutMs = 60000;
constexpr long kReceiveBuffer = 512 * 1024;
// An unwanted body (a redirect's) up to this size is read anyway, so the
// connection serves the next request instead of a new handshake.
constexpr int64_t kDrainLimit = 64 * 1024;
constexpr const char* kUserAgent = "velmora/0.1";
// How often a body that waits for its bytes hears of it (BodySink::Waiting).
constexpr std::chrono::milliseconds kWaitingBeat{400};

// Header bytes as text, one character per byte: a Location with raw bytes
// goes back on the wire byte for byte (U+0080..U+00FF are sent as that byte).
Text BytesToText(std::string_view bytes) {
  Text out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

// Several challenge headers are one list.
void AppendChallenges(Text& challenges, std::string_view value) {
  if (!challenges.empty()) challenges += u", ";
  challenges += BytesToText(value);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  }
  return true;
}

// "chunked" as the last transfer coding of a Transfer-Encoding value.
bool EndsWithChunked(std::string_view value) {
  const size_t comma = value.rfind(',');
  std::string_view last = Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
  return SameNameIgnoringCase(last, "chunked");
}

// Content-Length as a signed 64-bit number; -1 when it is not one.
int64_t ParseContentLength(std::string_view text) {
  if (text.empty()) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    const int digit = c - '0';
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// "HTTP/1.1 404 Not Found": status and reason; false for any other line.
bool ParseStatusLine(std::string_view line, int& status, std::string_view& reason) {
  if (line.substr(0, 5) != "HTTP/") return false;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return false;
  int value = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    value = value * 10 + (line[i] - '0');
  }
  status = value;
  reason = Trim(line.substr(space + 4));
  return true;
}

// libcurl's global state, set up at the first request and taken down when
// the module is unloaded. libcurl counts these calls, so a host that uses
// libcurl itself keeps its own state.
class CurlGlobal {
 public:
  CurlGlobal() : result_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~CurlGlobal() {
    if (result_ == CURLE_OK) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  CURLcode Result() const { return result_; }

 private:
  CURLcode result_;
};

void CheckGlobalInit() {
  static const CurlGlobal global;
  if (global.Result() != CURLE_OK) {
    throw Error(ErrorKind::Network,
                u"The HTTP library could not be started: " + FromUtf8(curl_easy_strerror(global.Result())));
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Header lines that cannot split the request: CR and LF never go out.
bool IsSafeHeaderText(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// What one exchange collects from curl's callbacks. Exceptions of the
// caller's code are caught inside the callbacks (they must not unwind
// through C frames), parked here and rethrown after curl_easy_perform.
struct ExchangeState {
  using Clock = std::chrono::steady_clock;

  HttpMethod method = HttpMethod::Get;
  std::string url;
  const std::function<BodySink*(const HttpHead&)>* onHead = nullptr;
  HttpHead head;
  bool http1 = true;
  bool seenLength = false, seenEncoding = false, seenLocation = false, seenType = false;
  bool seenEtag = false, seenLastModified = false, seenContentRange = false, seenDisposition = false;
  bool chunked = false;
  bool headDelivered = false;
  BodySink* sink = nullptr;
  bool drain = false;        // unwanted but small body: read and dropped
  bool bodyRefused = false;  // unwanted body: transfer stopped on purpose
  std::exception_ptr failure;
  // The limits of the exchange, checked by OnProgress.
  std::optional<StallWatch> watch;
  std::optional<Clock::time_point> deadline;
  bool stalled = false, timedOut = false;
  size_t headerBytes = 0;  // of every header block so far
  int64_t bodyBytes = 0;   // handed to the sink or drained
  // A connection was opened (so the server's name was known) or an open one
  // taken again: no name look-up is under way (OnSocket, OnConnected).
  bool nameKnown = false;
  curl_off_t lastReceived = -1;
  Clock::time_point lastNews{};  // the last byte or the last call of Waiting

  // Hands the final head to the caller and learns where the body goes.
  void DeliverHead() {
    headDelivered = true;
    head.url = url;
    head.endsWithConnection = method == HttpMethod::Get && http1 && !seenLength && !chunked &&
                              head.status != 204 && head.status != 304;
    sink = (onHead && *onHead) ? (*onHead)(head) : nullptr;
    drain = sink == nullptr && head.contentLength >= 0 && head.contentLength <= kDrainLimit;
  }

  // Throws when the header blocks grow past their limit, so the exchange
  // ends there instead of waiting for the rest of them.
  void CountHeaderBytes(size_t bytes) {
    headerBytes += bytes;
    if (headerBytes > kMostHeaderBytes) {
      throw Error(ErrorKind::Network, u"The request for \"" + FromUtf8(url) + u"\" failed: the server's headers take more than " +
                                          ToText(static_cast<long long>(kMostHeaderBytes / 1024)) + u" KiB.");
    }
  }

  void HeaderLine(std::string_view line) {
    CountHeaderBytes(line.size());
    if (headDelivered) return;  // trailers of a chunked body
    int status = 0;
    std::string_view reason;
    if (ParseStatusLine(line, status, reason)) {
      // A new response (after an interim 1xx one) starts from scratch.
      head = HttpHead();
      head.status = status;
      head.reason = BytesToText(reason);
      http1 = line.substr(0, 7) == "HTTP/1.";
      head.http2 = line.substr(0, 7) == "HTTP/2 ";
      seenLength = seenEncoding = seenLocation = seenType = false;
      seenEtag = seenLastModified = seenContentRange = seenDisposition = false;
      chunked = false;
      return;
    }
    if (Trim(line).empty()) {
      // The end of a header block; interim responses are not the answer.
      if (head.status >= 200) DeliverHead();
      return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || head.status == 0) return;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    // The first header of a name counts, as with WinHTTP's index 0.
    if (!seenLength && SameNameIgnoringCase(name, "content-length")) {
      seenLength = true;
      head.contentLength = ParseContentLength(value);
    } else if (!seenEncoding && SameNameIgnoringCase(name, "content-encoding")) {
      seenEncoding = true;
      head.contentEncoding = BytesToText(value);
    } else if (!seenType && SameNameIgnoringCase(name, "content-type")) {
      seenType = true;
      head.contentType = BytesToText(value);
    } else if (!seenDisposition && SameNameIgnoringCase(name, "content-disposition")) {
      seenDisposition = true;
      head.contentDisposition = BytesToText(value);
    } else if (!seenLocation && SameNameIgnoringCase(name, "location")) {
      seenLocation = true;
      head.location = BytesToText(value);
    } else if (!seenEtag && SameNameIgnoringCase(name, "etag")) {
      seenEtag = true;
      head.etag = BytesToText(value);
    } else if (!seenLastModified && SameNameIgnoringCase(name, "last-modified")) {
      seenLastModified = true;
      head.lastModified = BytesToText(value);
    } else if (!seenContentRange && SameNameIgnoringCase(name, "content-range")) {
      seenContentRange = true;
      head.contentRange = BytesToText(value);
    } else if (SameNameIgnoringCase(name, "transfer-encoding") && EndsWithChunked(value)) {
      chunked = true;
    } else if (SameNameIgnoringCase(name, "www-authenticate")) {
      AppendChallenges(head.wwwAuthenticate, value);
    } else if (SameNameIgnoringCase(name, "proxy-authenticate")) {
      AppendChallenges(head.proxyAuthenticate, value);
    }
  }

  // True when curl should go on; false stops the transfer. Bytes past the
  // announced length, or any on a HEAD answer, end it with a failure: a
  // server that goes on sending is never read further.
  bool Body(const char* data, size_t size) {
    if (!headDelivered) DeliverHead();
    if (method == HttpMethod::Head) {
      throw Error(ErrorKind::Network, u"The request for \"" + FromUtf8(url) +
                                          u"\" failed: the server sent a body with the answer to a HEAD request.");
    }
    const int64_t length = head.contentLength;
    if (length >= 0 && static_cast<uint64_t>(length - bodyBytes) < size) {
      const size_t allowed = static_cast<size_t>(length - bodyBytes);
      if (sink != nullptr && allowed > 0) sink->Write(data, allowed);
      bodyBytes = length;
      throw Error(ErrorKind::Network, u"The request for \"" + FromUtf8(url) + u"\" failed: the server sent more than the " +
                                          ToText(static_cast<long long>(length)) + u" bytes it announced.");
    }
    bodyBytes += static_cast<int64_t>(size);
    if (sink != nullptr) {
      sink->Write(data, size);
      return true;
    }
    if (drain) return true;
    bodyRefused = true;
    return false;
  }

  // True when curl should go on: the stall rule, the deadline, and a beat
  // for a body that waits for its bytes.
  bool Progress(curl_off_t received) {
    const Clock::time_point now = Clock::now();
    if (received != lastReceived) {
      lastReceived = received;
      lastNews = now;
    }
    if (watch) {
      watch->Received(static_cast<uint64_t>(received), now);
      if (watch->Stalled(now)) {
        stalled = true;
        return false;
      }
    }
    if (deadline && now >= *deadline) {
      timedOut = true;
      return false;
    }
    if (sink != nullptr && now - lastNews >= kWaitingBeat) {
      lastNews = now;
      sink->Waiting();
    }
    return true;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ExchangeState*>(user);
  const size_t bytes = size * count;
  try {
    state->HeaderLine(std::string_view(data, bytes));
    return bytes;
  } catch (...) {
    state->failure = std::current_exception();
    return 0;  // any other count than `bytes` stops the transfer
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ExchangeState*>(user);
  const size_t bytes = size * count;
  try {
    return state->Body(data, bytes) ? bytes : 0;
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
}

int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* state = static_cast<ExchangeState*>(user);
  try {
    return state->Progress(received) ? 0 : 1;
  } catch (...) {
    state->failure = std::current_exception();
    return 1;
  }
}

int OnSocket(void* user, curl_socket_t, curlsocktype) {
  if (user != nullptr) static_cast<ExchangeState*>(user)->nameKnown = true;
  return CURL_SOCKOPT_OK;
}

int OnConnected(void* user, char*, char*, int, int) {
  if (user != nullptr) static_cast<ExchangeState*>(user)->nameKnown = true;
  return CURL_PREREQFUNC_OK;
}

// The state every handle of one transport shares: cookies, name look-ups
// and TLS sessions. The handles of one transport run on one thread at a
// time; the locks are there for a host that moves between threads.
class CurlShare {
 public:
  CurlShare() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    bool ok = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::Lock) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::Unlock) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_USERDATA, static_cast<void*>(this)) == CURLSHE_OK;
    for (const curl_lock_data data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      ok = ok && curl_share_setopt(share_, CURLSHOPT_SHARE, data) == CURLSHE_OK;
    }
    if (!ok) {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }
  ~CurlShare() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  bool Valid() const { return share_ != nullptr; }
  CURLSH* Get() const { return share_; }

 private:
  static std::mutex& LockOf(curl_lock_data data, void* user) {
    auto* self = static_cast<CurlShare*>(user);
    const auto index = static_cast<size_t>(data);
    return self->locks_[index < self->locks_.size() ? index : 0];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) { LockOf(data, user).lock(); }
  static void Unlock(CURL*, curl_lock_data data, void* user) { LockOf(data, user).unlock(); }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// A request that failed. The library failing to do what a request needs is
// a failure of the network side, as the caller sees it.
Error RequestError(const std::string& url, const Text& reason, ErrorKind kind = ErrorKind::Network) {
  return Error(kind, u"The request for \"" + FromUtf8(url) + u"\" failed: " + reason);
}

// An address or a set-up that libcurl refuses is not the network's fault;
// every other failure of a request happened on the way to the server.
ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return ErrorKind::Other;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::NameNotResolved;
    default:
      return ErrorKind::Network;
  }
}

Text FailureText(const std::string& url, CURLcode code, const char* errorText) {
  Text message = u"The request for \"" + FromUtf8(url) + u"\" failed: " + FromUtf8(curl_easy_strerror(code));
  const std::string_view detail = Trim(errorText);
  if (!detail.empty() && detail != curl_easy_strerror(code)) message += u" (" + FromUtf8(detail) + u")";
  return message + u".";
}

// An exchange that curl gave up (a limit, a cancel) before the server's name
// was known leaves curl's look-up thread running, let go of
// (CURLOPT_QUICK_EXIT): it may come back long after the host has unloaded
// the module, into curl's code, which must then still be there.
void LetGoOfLookUp(const ExchangeState& state, CURLcode result) {
  const bool givenUp = result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_OPERATION_TIMEDOUT;
  if (givenUp && !state.nameKnown) KeepModuleForProcessLife();
}

// The words of curl for a name that did not resolve, as a look-up that
// failed at once gets them, for one that was still running.
Text NameNotResolvedText(const std::string& url) {
  std::string host;
  if (CURLU* parts = curl_url()) {
    char* name = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK) {
      host = name;
    }
    curl_free(name);
    curl_url_cleanup(parts);
  }
  return FailureText(url, CURLE_COULDNT_RESOLVE_HOST, ("Could not resolve host: " + host).c_str());
}

// An easy handle with its own error buffer. Handles are made as needed and
// kept for the next exchange, which then finds their connections open.
struct PooledEasy {
  EasyHandle easy;
  char errorText[CURL_ERROR_SIZE] = {};
};

// The resources of one size batch: a multi handle and its easy handles,
// kept together so the next batch finds their connections open.
struct BatchKit {
  MultiHandle multi;
  std::vector<std::unique_ptr<PooledEasy>> easies;
};

// Idle things of one kind, taken by one user at a time and given back.
template <typename Thing>
class Pool {
 public:
  std::unique_ptr<Thing> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return nullptr;
    std::unique_ptr<Thing> thing = std::move(idle_.back());
    idle_.pop_back();
    return thing;
  }
  void Give(std::unique_ptr<Thing> thing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kMostIdle) idle_.push_back(std::move(thing));
  }

 private:
  static constexpr size_t kMostIdle = 4;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Thing>> idle_;
};

template <typename Value>
void SetOption(CURL* easy, CURLoption option, Value value, const std::string& url, const char* errorText) {
  const CURLcode result = curl_easy_setopt(easy, option, value);
  if (result != CURLE_OK) throw Error(KindOf(result), FailureText(url, result, errorText));
}

class CurlHeadBatch;

class CurlTransport : public HttpTransport {
 public:
  // `caFile`: the authorities trusted in place of the system's; empty: the
  // system's.
  explicit CurlTransport(std::string caFile = std::string()) : caFile_(std::move(caFile)) {}
  using HttpTransport::Exchange;
  std::unique_ptr<HttpHeadBatch> NewHeadBatch(size_t most, std::chrono::steady_clock::time_point deadline) override;

  void SetProxyLogin(const Text& user, const Text& password) override {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    proxyUser_ = ToUtf8(user);
    proxyPassword_ = ToUtf8(password);
  }

  HttpHead Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>& onHead) override {
    // A server that sent bytes past an HTTP/1.1 answer (past its length, or
    // after a HEAD answer's head) leaves them on the connection, and libcurl
    // reads them as the next answer there. Such a request is sent once more
    // on a new connection; the spoilt one is closed.
    std::optional<HttpHead> head = Attempt(request, onHead);
    if (!head) head = Attempt(request, onHead);
    if (!head) throw RequestError(request.url, u"the server's answer could not be read.");
    return *head;
  }

 private:
  friend class CurlHeadBatch;

  // One try of an exchange; nothing when a kept connection gave something
  // that is no answer before anything reached the caller.
  std::optional<HttpHead> Attempt(const HttpRequest& request,
                                  const std::function<BodySink*(const HttpHead&)>& onHead) {
    const std::string& url = request.url;
    // A handle of its own for this exchange, given back when it ends: a
    // second exchange, on another thread or from inside this one's sink,
    // never touches it.
    std::unique_ptr<PooledEasy> pooled = easies_.Take();
    if (!pooled) pooled = NewEasy(url);
    CURL* easy = pooled->easy.get();
    char* errorText = pooled->errorText;
    HeaderList extra = HeaderLines(request.headers, url);
    ExchangeState exchange;
    exchange.method = request.method;
    exchange.url = url;
    exchange.onHead = &onHead;
    exchange.deadline = request.deadline;
    exchange.watch.emplace(std::chrono::steady_clock::now());

    errorText[0] = '\0';
    const auto set = [&](CURLoption option, auto value) { SetOption(easy, option, value, url, errorText); };
    set(CURLOPT_URL, url.c_str());
    if (request.method == HttpMethod::Head) {
      set(CURLOPT_NOBODY, 1L);
    } else {
      set(CURLOPT_HTTPGET, 1L);  // also clears NOBODY
    }
    set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&exchange));
    set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&exchange));
    set(CURLOPT_PREREQDATA, static_cast<void*>(&exchange));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_HTTPHEADER, extra.get());
    SetProxyLoginOn(easy, url, errorText);

    const CURLcode result = curl_easy_perform(easy);
    // The exchange dies with this call: curl must not keep pointers to it.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    const Text failureText = FailureText(url, result, errorText);
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    if ((result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_WEIRD_SERVER_REPLY) && connects == 0 &&
        !exchange.headDelivered && !exchange.failure) {
      return std::nullopt;  // the handle goes, and its connections with it
    }
    easies_.Give(std::move(pooled));

    LetGoOfLookUp(exchange, result);

    if (exchange.failure) std::rethrow_exception(exchange.failure);
    // A limit that ran out while the name was still being looked up (the
    // stall rule, the deadline, or curl's own connect time): the name is
    // what failed, not the server, which was never reached.
    const bool outOfTime = exchange.stalled || exchange.timedOut || result == CURLE_OPERATION_TIMEDOUT;
    if (outOfTime && !exchange.nameKnown) {
      throw Error(ErrorKind::NameNotResolved, NameNotResolvedText(url));
    }
    if (exchange.stalled) {
      throw RequestError(url, u"the server sent fewer than " + ToText(static_cast<long long>(kStallLeastBytes)) +
                                  u" bytes in " + ToText(StallSeconds()) + u" seconds.");
    }
    if (exchange.timedOut) throw RequestError(url, u"the time allowed for it ran out.");
    const bool refusedOnPurpose = result == CURLE_WRITE_ERROR && exchange.bodyRefused;
    if (result != CURLE_OK && !refusedOnPurpose) throw Error(KindOf(result), failureText);
    if (!exchange.headDelivered) exchange.DeliverHead();
    return exchange.head;
  }

  // An easy handle set up as every request of this transport wants it, on
  // the shared cookies, name look-ups and TLS sessions.
  std::unique_ptr<PooledEasy> NewEasy(const std::string& url) {
    CheckGlobalInit();
    auto pooled = std::make_unique<PooledEasy>();
    pooled->easy.reset(curl_easy_init());
    if (!pooled->easy) throw RequestError(url, u"the HTTP library could not start a session.");
    CURL* e = pooled->easy.get();
    const auto set = [&](CURLoption option, auto value) { SetOption(e, option, value, url, pooled->errorText); };
    set(CURLOPT_ERRORBUFFER, pooled->errorText);
    set(CURLOPT_SHARE, Share(url));
    set(CURLOPT_NOSIGNAL, 1L);  // the host's threads keep their signals
#if LIBCURL_VERSION_NUM >= 0x075700
    // A name look-up that hangs is let go with its handle instead of waited
    // for: a request ends by its limits, whatever the resolver does.
    set(CURLOPT_QUICK_EXIT, 1L);
#endif
#if LIBCURL_VERSION_NUM >= 0x075500
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    set(CURLOPT_FOLLOWLOCATION, 0L);  // the client follows and counts
    set(CURLOPT_COOKIEFILE, "");      // cookie engine on, memory only
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
      set(CURLOPT_CAINFO, caFile_.c_str());
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // Bodies arrive exactly as sent: no Accept-Encoding, nothing unpacked.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // HTTP/2 where the server offers it over TLS (ALPN), HTTP/1.1 elsewhere:
    // plain http:// never tries an upgrade.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // The URL is already encoded by the client and goes out as it stands.
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is not ours
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_SOCKOPTFUNCTION, &OnSocket);
    set(CURLOPT_PREREQFUNCTION, &OnConnected);
    return pooled;
  }

  CURLSH* Share(const std::string& url) {
    std::lock_guard<std::mutex> lock(shareMutex_);
    if (!share_) {
      share_ = std::make_unique<CurlShare>();
      if (!share_->Valid()) {
        share_.reset();
        throw RequestError(url, u"the HTTP library could not share its state.");
      }
    }
    return share_->Get();
  }

  // The proxy's login as it stands now (none: the options are cleared).
  void SetProxyLoginOn(CURL* easy, const std::string& url, char* errorText) {
    std::string user, password;
    {
      std::lock_guard<std::mutex> lock(proxyMutex_);
      user = proxyUser_;
      password = proxyPassword_;
    }
    const bool none = user.empty() && password.empty();
    SetOption(easy, CURLOPT_PROXYUSERNAME, none ? nullptr : user.c_str(), url, errorText);
    SetOption(easy, CURLOPT_PROXYPASSWORD, none ? nullptr : password.c_str(), url, errorText);
    // Sent with the first request, as a proxy that asks expects: libcurl's
    // own round of 407 and retry would end this exchange at the 407.
    SetOption(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC), url, errorText);
  }

  HeaderList HeaderLines(const HttpRequestHeaders& headers, const std::string& url) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
      if (!IsSafeHeaderText(name) || !IsSafeHeaderText(value)) {
        throw RequestError(url, u"a header holds a line break.", ErrorKind::Other);
      }
      curl_slist* longer = curl_slist_append(list.get(), (name + ": " + value).c_str());
      if (longer == nullptr) throw RequestError(url, u"out of memory.");
      list.release();
      list.reset(longer);
    }
    return list;
  }

  // Members go in reverse order: the share outlives every handle using it.
  const std::string caFile_;
  std::mutex proxyMutex_;
  std::string proxyUser_, proxyPassword_;
  std::mutex shareMutex_;
  std::unique_ptr<CurlShare> share_;
  Pool<BatchKit> kits_;
  Pool<PooledEasy> easies_;
};

// HEAD requests in flight together on one thread, through curl's multi
// interface: no threads, no locks, and the connections of the batch are
// kept for the next one.
class CurlHeadBatch : public HttpHeadBatch {
 public:
  CurlHeadBatch(CurlTransport& transport, size_t most, std::chrono::steady_clock::time_point deadline)
      : transport_(transport), most_(most), deadline_(deadline), kit_(transport.kits_.Take()) {
    if (!kit_) kit_ = std::make_unique<BatchKit>();
    if (kit_->multi) LimitConnections();
  }
  ~CurlHeadBatch() override {
    for (auto& slot : slots_) {
      if (slot->busy) {
        curl_multi_remove_handle(kit_->multi.get(), slot->pooled->easy.get());
        LetGoOfLookUp(slot->state, CURLE_OPERATION_TIMEDOUT);
      }
      curl_easy_setopt(slot->pooled->easy.get(), CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
      curl_easy_setopt(slot->pooled->easy.get(), CURLOPT_SOCKOPTDATA, static_cast<void*>(nullptr));
      curl_easy_setopt(slot->pooled->easy.get(), CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
      curl_easy_setopt(slot->pooled->easy.get(), CURLOPT_PRIVATE, static_cast<void*>(nullptr));
      kit_->easies.push_back(std::move(slot->pooled));
    }
    transport_.kits_.Give(std::move(kit_));
  }
  CurlHeadBatch(const CurlHeadBatch&) = delete;
  CurlHeadBatch& operator=(const CurlHeadBatch&) = delete;

  // Once an answer came over HTTP/2, the batch's one connection per host
  // carries as many as curl lets a connection carry. A batch of https://
  // requests only is that wide from its first request on: no connection
  // opens before the first one has told its protocol (CURLOPT_PIPEWAIT),
  // and over HTTP/1.1 those past the connection cap wait in curl's queue.
  size_t MultiplexedWidth() const override {
    return multiplexed_ || (tlsOnly_ && !slots_.empty()) ? kMultiplexedWidth : 0;
  }

  void Add(size_t id, const std::string& url, const HttpRequestHeaders& headers) override {
    Slot& slot = FreeSlot(url);
    slot.id = id;
    slot.url = url;
    slot.headers = transport_.HeaderLines(headers, url);
    slot.sentAgain = 0;
    tlsOnly_ = tlsOnly_ && IsHttps(url);
    Start(slot);
  }

  std::vector<Done> Wait() override {
    std::vector<Done> done;
    CURLM* multi = kit_->multi.get();
    while (Busy() > 0) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        std::optional<Done> one = Finish(message->easy_handle, message->data.result);
        if (one) done.push_back(std::move(*one));
      }
      if (!done.empty()) break;
      // Each request ends by its own time limit; whatever is somehow still
      // running a moment past the deadline ends here.
      if (std::chrono::steady_clock::now() > deadline_ + kDeadlineSlack) {
        for (auto& slot : slots_) {
          if (slot->busy) done.push_back(Abandon(*slot));
        }
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    return done;
  }

 private:
  static constexpr std::chrono::milliseconds kDeadlineSlack{500};
  // Streams of one HTTP/2 connection in flight at once (curl's own default,
  // below what common servers allow: nginx 128, Apache 100).
  static constexpr size_t kMultiplexedWidth = 100;
  // A request that an HTTP/2 server's GOAWAY left unanswered is sent again
  // by curl a few times; past those, by the batch this many times more in a
  // row while no other request of the batch gets an answer. A server that
  // processes a few requests a connection answers them in rounds, and the
  // requests last in line lose every round but the last: only a server that
  // answers nothing at all makes them fail.
  static constexpr int kMostSentAgain = 5;

  struct Slot {
    std::unique_ptr<PooledEasy> pooled;
    bool busy = false;
    size_t id = 0;
    std::string url;
    HeaderList headers;  // sent with the request, again when it is sent again
    int sentAgain = 0;       // in a row, with no answer of the batch meanwhile
    size_t answersSeen = 0;  // the batch's answers when it was last sent
    ExchangeState state;
  };

  // Sends the slot's request (again).
  void Start(Slot& slot) {
    const std::string& url = slot.url;
    slot.state = ExchangeState();
    slot.answersSeen = answers_;
    slot.state.method = HttpMethod::Head;
    slot.state.url = url;
    CURL* e = slot.pooled->easy.get();
    slot.pooled->errorText[0] = '\0';
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    const auto set = [&](CURLoption option, auto value) { SetOption(e, option, value, url, slot.pooled->errorText); };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_NOBODY, 1L);
    set(CURLOPT_HTTPHEADER, slot.headers.get());
    transport_.SetProxyLoginOn(e, url, slot.pooled->errorText);
    // Over TLS, waits to learn whether the first connection multiplexes
    // rather than opening others beside it: over HTTP/2 the whole batch
    // shares one connection a host. Plain http:// never does (no upgrade).
    set(CURLOPT_PIPEWAIT, IsHttps(url) ? 1L : 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left.count(), 1)));
    set(CURLOPT_HEADERDATA, static_cast<void*>(&slot.state));
    set(CURLOPT_WRITEDATA, static_cast<void*>(&slot.state));
    set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&slot.state));
    set(CURLOPT_PREREQDATA, static_cast<void*>(&slot.state));
    set(CURLOPT_PRIVATE, static_cast<void*>(&slot));
    const CURLMcode added = curl_multi_add_handle(kit_->multi.get(), e);
    if (added != CURLM_OK) {
      throw RequestError(url, FromUtf8(curl_multi_strerror(added)) + u".");
    }
    slot.busy = true;
  }

  // curl's words for a request that an HTTP/2 connection's GOAWAY left
  // unanswered once curl's own tries are spent: the framing layer's error,
  // or the connection's end where the batch's answers come over HTTP/2 (a
  // request cut off this way has no protocol of its own to tell). A reset
  // stream (CURLE_HTTP2_STREAM) is the server's answer and stands.
  bool LeftUnansweredByGoaway(CURLcode result) const {
    return result == CURLE_HTTP2 || (result == CURLE_RECV_ERROR && multiplexed_);
  }

  static bool IsHttps(const std::string& url) {
    return SameNameIgnoringCase(std::string_view(url).substr(0, 6), "https:");
  }

  // At most `most` connections a host: the HTTP/1.1 rule of one request a
  // connection. Requests past that wait in curl's queue, so a batch that
  // widened for one HTTP/2 host never floods another, HTTP/1.1 host.
  void LimitConnections() {
    CURLM* multi = kit_->multi.get();
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(most_));
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(kMultiplexedWidth));
  }

  size_t Busy() const {
    size_t busy = 0;
    for (const auto& slot : slots_) busy += slot->busy ? 1 : 0;
    return busy;
  }

  Slot& FreeSlot(const std::string& url) {
    for (auto& slot : slots_) {
      if (!slot->busy) return *slot;
    }
    if (slots_.size() >= std::max(most_, MultiplexedWidth())) {
      throw RequestError(url, u"too many at once.", ErrorKind::Other);
    }
    if (!kit_->multi) {
      kit_->multi.reset(curl_multi_init());
      if (!kit_->multi) throw RequestError(url, u"the HTTP library could not start.");
      LimitConnections();
    }
    auto slot = std::make_unique<Slot>();
    if (!kit_->easies.empty()) {
      slot->pooled = std::move(kit_->easies.back());
      kit_->easies.pop_back();
    } else {
      slot->pooled = transport_.NewEasy(url);
    }
    slots_.push_back(std::move(slot));
    return *slots_.back();
  }

  // The request's answer or failure; nothing when it was sent again.
  std::optional<Done> Finish(CURL* easy, CURLcode result) {
    void* user = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
    Slot& slot = *static_cast<Slot*>(user);
    curl_multi_remove_handle(kit_->multi.get(), easy);
    slot.busy = false;
    LetGoOfLookUp(slot.state, result);
    if (LeftUnansweredByGoaway(result) && answers_ > slot.answersSeen) slot.sentAgain = 0;
    if (LeftUnansweredByGoaway(result) && slot.sentAgain < kMostSentAgain &&
        std::chrono::steady_clock::now() < deadline_) {
      try {
        ++slot.sentAgain;
        Start(slot);
        return std::nullopt;
      } catch (const Error&) {
        // Not sent again: the failure below stands.
      }
    }
    Done done;
    done.id = slot.id;
    if (result == CURLE_OK && !slot.state.failure) {
      if (!slot.state.headDelivered) slot.state.DeliverHead();
      multiplexed_ = multiplexed_ || slot.state.head.http2;
      ++answers_;
      done.answered = true;
      done.head = std::move(slot.state.head);
    } else {
      done.failure = FailureText(slot.url, result, slot.pooled->errorText);
      // A limit of the exchange that stopped it tells its own words.
      if (slot.state.failure) {
        try {
          std::rethrow_exception(slot.state.failure);
        } catch (const Error& error) {
          done.failure = error.Message();
        } catch (...) {
        }
      }
    }
    return done;
  }

  Done Abandon(Slot& slot) {
    curl_multi_remove_handle(kit_->multi.get(), slot.pooled->easy.get());
    slot.busy = false;
    LetGoOfLookUp(slot.state, CURLE_OPERATION_TIMEDOUT);
    Done done;
    done.id = slot.id;
    done.failure = FailureText(slot.url, CURLE_OPERATION_TIMEDOUT, "");
    return done;
  }

  CurlTransport& transport_;
  size_t most_;
  std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<BatchKit> kit_;
  std::vector<std::unique_ptr<Slot>> slots_;
  bool multiplexed_ = false;
  size_t answers_ = 0;   // requests of the batch answered so far
  bool tlsOnly_ = true;  // every request so far went to an https:// URL
};

std::unique_ptr<HttpHeadBatch> CurlTransport::NewHeadBatch(size_t most,
                                                           std::chrono::steady_clock::time_point deadline) {
  return std::make_unique<CurlHeadBatch>(*this, most, deadline);
}

}  // namespace

std::unique_ptr<HttpTransport> NewCurlTransport() { return std::make_unique<CurlTransport>(); }

std::unique_ptr<HttpTransport> NewCurlTransport(const std::string& caFile) {
  return std::make_unique<CurlTransport>(caFile);
}

}  // namespace velmora
