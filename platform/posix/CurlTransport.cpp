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
#include <string>
#include <string_view>
#include <vector>

#include "frame/Error.h"
#include "frame/StallLimit.h"

namespace velmora {
namespace {

constexpr long kConnectTimeoutMs = 60000;
// A transfer that moves less than 1 byte per second for the stall limit
// (frame/StallLimit.h) has stalled.
constexpr long kStallBytesPerSecond = 1;
constexpr long kReceiveBuffer = 512 * 1024;
// An unwanted body (a redirect's) up to this size is read anyway, so the
// connection serves the next request instead of a new handshake.
constexpr int64_t kDrainLimit = 64 * 1024;
constexpr const char* kUserAgent = "velmora/0.1";

// Header bytes as text, one character per byte: a Location with raw bytes
// goes back on the wire byte for byte (U+0080..U+00FF are sent as that byte).
Text BytesToText(std::string_view bytes) {
  Text out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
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
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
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
  HttpMethod method = HttpMethod::Get;
  const std::function<BodySink*(const HttpHead&)>* onHead = nullptr;
  HttpHead head;
  bool seenLength = false, seenEncoding = false, seenLocation = false, seenType = false;
  bool seenEtag = false, seenLastModified = false, seenContentRange = false;
  bool headDelivered = false;
  BodySink* sink = nullptr;
  bool drain = false;        // unwanted but small body: read and dropped
  bool bodyRefused = false;  // unwanted body: transfer stopped on purpose
  std::exception_ptr failure;

  // Hands the final head to the caller and learns where the body goes.
  void DeliverHead() {
    headDelivered = true;
    sink = (onHead && *onHead) ? (*onHead)(head) : nullptr;
    drain = sink == nullptr && head.contentLength >= 0 && head.contentLength <= kDrainLimit;
  }

  void HeaderLine(std::string_view line) {
    if (headDelivered) return;  // trailers of a chunked body
    int status = 0;
    std::string_view reason;
    if (ParseStatusLine(line, status, reason)) {
      // A new response (after an interim 1xx one) starts from scratch.
      head = HttpHead();
      head.status = status;
      head.reason = BytesToText(reason);
      seenLength = seenEncoding = seenLocation = seenType = false;
      seenEtag = seenLastModified = seenContentRange = false;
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
    }
  }

  // True when curl should go on; false stops the transfer.
  bool Body(const char* data, size_t size) {
    if (!headDelivered) DeliverHead();
    if (sink != nullptr) {
      sink->Write(data, size);
      return true;
    }
    if (drain) return true;
    bodyRefused = true;
    return false;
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

class CurlHeadBatch;

class CurlTransport : public HttpTransport {
 public:
  using HttpTransport::Exchange;
  std::unique_ptr<HttpHeadBatch> NewHeadBatch(size_t most, std::chrono::steady_clock::time_point deadline) override;
  HttpHead Exchange(HttpMethod method, const std::string& url, const HttpRequestHeaders& headers,
                    const std::function<BodySink*(const HttpHead&)>& onHead) override {
    CURL* easy = Handle(url);
    HeaderList extra = HeaderLines(headers, url);
    ExchangeState exchange;
    exchange.method = method;
    exchange.onHead = &onHead;

    errorText_[0] = '\0';
    Set(easy, CURLOPT_URL, url.c_str(), url);
    if (method == HttpMethod::Head) {
      Set(easy, CURLOPT_NOBODY, 1L, url);
    } else {
      Set(easy, CURLOPT_HTTPGET, 1L, url);  // also clears NOBODY
    }
    Set(easy, CURLOPT_HEADERDATA, static_cast<void*>(&exchange), url);
    Set(easy, CURLOPT_WRITEDATA, static_cast<void*>(&exchange), url);
    Set(easy, CURLOPT_HTTPHEADER, extra.get(), url);

    const CURLcode result = curl_easy_perform(easy);
    // The exchange dies with this call: curl must not keep pointers to it.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));

    if (exchange.failure) std::rethrow_exception(exchange.failure);
    const bool refusedOnPurpose = result == CURLE_WRITE_ERROR && exchange.bodyRefused;
    if (result != CURLE_OK && !refusedOnPurpose) throw Failure(url, result);
    if (!exchange.headDelivered) exchange.DeliverHead();
    return exchange.head;
  }

 private:
  // The easy handle is made at the first request, not with the plugin
  // object, so loading the module costs nothing of libcurl's.
  CURL* Handle(const std::string& url) {
    if (easy_) return easy_.get();
    easy_ = NewEasy(errorText_, url);
    return easy_.get();
  }

  // An easy handle set up as every request of this transport wants it, on
  // the shared cookies, name look-ups and TLS sessions.
  EasyHandle NewEasy(char* errorText, const std::string& url) {
    CheckGlobalInit();
    EasyHandle easy(curl_easy_init());
    if (!easy) throw RequestError(url, u"the HTTP library could not start a session.");
    CURL* e = easy.get();
    Set(e, CURLOPT_ERRORBUFFER, errorText, url);
    Set(e, CURLOPT_SHARE, Share(url), url);
    Set(e, CURLOPT_NOSIGNAL, 1L, url);  // the host's threads keep their signals
#if LIBCURL_VERSION_NUM >= 0x075500
    Set(e, CURLOPT_PROTOCOLS_STR, "http,https", url);
    Set(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", url);
#else
    Set(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS), url);
    Set(e, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS), url);
#endif
    Set(e, CURLOPT_FOLLOWLOCATION, 0L, url);  // the client follows and counts
    Set(e, CURLOPT_COOKIEFILE, "", url);      // cookie engine on, memory only
    Set(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs, url);
    Set(e, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond, url);
    Set(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallSeconds()), url);
    Set(e, CURLOPT_SSL_VERIFYPEER, 1L, url);
    Set(e, CURLOPT_SSL_VERIFYHOST, 2L, url);
    // Bodies arrive exactly as sent: no Accept-Encoding, nothing unpacked.
    Set(e, CURLOPT_HTTP_CONTENT_DECODING, 0L, url);
    // HTTP/1.1 as WinHTTP speaks it: status lines keep their reason text,
    // which a failed download shows.
    Set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), url);
    // The URL is already encoded by the client and goes out as it stands.
    Set(e, CURLOPT_PATH_AS_IS, 1L, url);
    Set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, url);  // a proxy's CONNECT answer is not ours
    Set(e, CURLOPT_USERAGENT, kUserAgent, url);
    Set(e, CURLOPT_BUFFERSIZE, kReceiveBuffer, url);
    Set(e, CURLOPT_HEADERFUNCTION, &OnHeader, url);
    Set(e, CURLOPT_WRITEFUNCTION, &OnBody, url);
    return easy;
  }

  CURLSH* Share(const std::string& url) {
    if (!share_) {
      share_ = std::make_unique<CurlShare>();
      if (!share_->Valid()) {
        share_.reset();
        throw RequestError(url, u"the HTTP library could not share its state.");
      }
    }
    return share_->Get();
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

  template <typename Value>
  void Set(CURL* easy, CURLoption option, Value value, const std::string& url) {
    const CURLcode result = curl_easy_setopt(easy, option, value);
    if (result != CURLE_OK) throw Failure(url, result);
  }

  Error Failure(const std::string& url, CURLcode code) const {
    return Error(KindOf(code), FailureText(url, code, errorText_));
  }

  friend class CurlHeadBatch;

  // Destroyed in reverse order: the share outlives every handle using it.
  std::unique_ptr<CurlShare> share_;
  // Size queries in flight together; the multi handle keeps their
  // connections from one batch to the next.
  MultiHandle multi_;
  std::vector<EasyHandle> headEasies_;
  char errorText_[CURL_ERROR_SIZE] = {};
  EasyHandle easy_;
};

// HEAD requests in flight together on one thread, through curl's multi
// interface: no threads, no locks, and the connections of the batch are
// reused by the next one.
class CurlHeadBatch : public HttpHeadBatch {
 public:
  CurlHeadBatch(CurlTransport& transport, size_t most, std::chrono::steady_clock::time_point deadline)
      : transport_(transport), most_(most), deadline_(deadline) {}
  ~CurlHeadBatch() override {
    for (auto& slot : slots_) {
      if (slot->busy) curl_multi_remove_handle(transport_.multi_.get(), slot->easy);
      if (slot->easy) curl_easy_setopt(slot->easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    }
  }
  CurlHeadBatch(const CurlHeadBatch&) = delete;
  CurlHeadBatch& operator=(const CurlHeadBatch&) = delete;

  void Add(size_t id, const std::string& url) override {
    Slot& slot = FreeSlot(url);
    slot.id = id;
    slot.url = url;
    slot.state = ExchangeState();
    slot.state.method = HttpMethod::Head;
    slot.errorText[0] = '\0';
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    CURL* e = slot.easy;
    transport_.Set(e, CURLOPT_URL, slot.url.c_str(), url);
    transport_.Set(e, CURLOPT_NOBODY, 1L, url);
    transport_.Set(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left.count(), 1)), url);
    transport_.Set(e, CURLOPT_HEADERDATA, static_cast<void*>(&slot.state), url);
    transport_.Set(e, CURLOPT_WRITEDATA, static_cast<void*>(&slot.state), url);
    transport_.Set(e, CURLOPT_PRIVATE, static_cast<void*>(&slot), url);
    const CURLMcode added = curl_multi_add_handle(transport_.multi_.get(), e);
    if (added != CURLM_OK) {
      throw RequestError(url, FromUtf8(curl_multi_strerror(added)) + u".");
    }
    slot.busy = true;
  }

  std::vector<Done> Wait() override {
    std::vector<Done> done;
    CURLM* multi = transport_.multi_.get();
    while (Busy() > 0) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        done.push_back(Finish(message->easy_handle, message->data.result));
      }
      if (!done.empty()) break;
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    return done;
  }

 private:
  struct Slot {
    CURL* easy = nullptr;
    bool busy = false;
    size_t id = 0;
    std::string url;
    ExchangeState state;
    char errorText[CURL_ERROR_SIZE] = {};
  };

  size_t Busy() const {
    size_t busy = 0;
    for (const auto& slot : slots_) busy += slot->busy ? 1 : 0;
    return busy;
  }

  Slot& FreeSlot(const std::string& url) {
    for (auto& slot : slots_) {
      if (!slot->busy) return *slot;
    }
    if (slots_.size() >= most_) throw RequestError(url, u"too many at once.", ErrorKind::Other);
    if (!transport_.multi_) {
      transport_.multi_.reset(curl_multi_init());
      if (!transport_.multi_) throw RequestError(url, u"the HTTP library could not start.");
    }
    auto slot = std::make_unique<Slot>();
    const size_t index = slots_.size();
    if (transport_.headEasies_.size() <= index) transport_.headEasies_.push_back(transport_.NewEasy(slot->errorText, url));
    slot->easy = transport_.headEasies_[index].get();
    transport_.Set(slot->easy, CURLOPT_ERRORBUFFER, slot->errorText, url);
    slots_.push_back(std::move(slot));
    return *slots_.back();
  }

  Done Finish(CURL* easy, CURLcode result) {
    void* user = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
    Slot& slot = *static_cast<Slot*>(user);
    curl_multi_remove_handle(transport_.multi_.get(), easy);
    slot.busy = false;
    Done done;
    done.id = slot.id;
    if (result == CURLE_OK && !slot.state.failure) {
      if (!slot.state.headDelivered) slot.state.DeliverHead();
      done.answered = true;
      done.head = std::move(slot.state.head);
    } else {
      done.failure = FailureText(slot.url, result, slot.errorText);
    }
    return done;
  }

  CurlTransport& transport_;
  size_t most_;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

std::unique_ptr<HttpHeadBatch> CurlTransport::NewHeadBatch(size_t most,
                                                           std::chrono::steady_clock::time_point deadline) {
  return std::make_unique<CurlHeadBatch>(*this, most, deadline);
}

}  // namespace

std::unique_ptr<HttpTransport> NewCurlTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace velmora
