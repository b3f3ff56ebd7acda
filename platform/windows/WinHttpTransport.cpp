#include "platform/windows/WinHttpTransport.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "frame/Error.h"
#include "frame/StallLimit.h"
#include "platform/windows/WinError.h"
#include "platform/windows/WinHandles.h"
#include "platform/windows/WinHttpBodyReader.h"
#include "platform/windows/WineTlsTurn.h"

namespace velmora {
namespace {

constexpr int kTimeoutMs = 60000;
// WSAETIMEDOUT: Wine's reads end with the socket's own time-out.
constexpr DWORD kSocketTimedOut = 10060;
constexpr DWORD kDrainBlock = 16 * 1024;
constexpr int64_t kDrainLimit = 64 * 1024;

using Clock = std::chrono::steady_clock;

// The user's Internet Explorer proxy settings, read once per session; only
// used where the system lacks WinHTTP's automatic proxy access type.
struct IeProxyConfig {
  bool autoDetect = false;
  Text autoConfigUrl, proxy, bypass;
};

Text TakeGlobalString(LPWSTR text) {
  if (text == nullptr) return Text();
  Text out = FromWide(text, wcslen(text));
  GlobalFree(text);
  return out;
}

IeProxyConfig ReadIeProxyConfig() {
  IeProxyConfig config;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    config.autoDetect = ie.fAutoDetect != FALSE;
    config.autoConfigUrl = TakeGlobalString(ie.lpszAutoConfigUrl);
    config.proxy = TakeGlobalString(ie.lpszProxy);
    config.bypass = TakeGlobalString(ie.lpszProxyBypass);
  }
  return config;
}

// Content-Length as a signed 64-bit number; -1 when it is not one.
int64_t ParseContentLength(const Text& text) {
  size_t i = 0, end = text.size();
  while (i < end && text[i] == u' ') ++i;
  while (end > i && text[end - 1] == u' ') --end;
  if (i == end) return -1;
  int64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return -1;
    int digit = text[i] - u'0';
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return value;
}

bool QueryHeader(HINTERNET request, DWORD info, Text& out, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, info, name, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(request, info, name, buffer.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  out = FromWide(buffer.data(), bytes / sizeof(wchar_t));
  return true;
}

// Every header of `info` (WWW-Authenticate may come several times), joined
// by ", " as one list.
Text AllHeaders(HINTERNET request, DWORD info) {
  Text all;
  DWORD index = 0;
  for (int most = 0; most < 64; ++most) {
    DWORD bytes = 0;
    const DWORD asked = index;
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes, &index);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    index = asked;
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &bytes, &index)) break;
    if (!all.empty()) all += u", ";
    all += FromWide(buffer.data(), bytes / sizeof(wchar_t));
    if (index == asked) break;  // a WinHTTP that does not count on
  }
  return all;
}

// "Name: value\r\n" lines for WinHttpSendRequest; line breaks inside a name
// or value would split the request and are refused.
bool HeaderBlock(const HttpRequestHeaders& headers, Text& out) {
  for (const auto& [name, value] : headers) {
    if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
      return false;
    }
    out += FromUtf8(name) + u": " + FromUtf8(value) + u"\r\n";
  }
  return true;
}

// Closing a WinHTTP session waits for WinHTTP's own threads, which need the
// loader lock, and the transport may be destroyed while that lock is held:
// when the host unloads the module, its objects go inside DllMain. So the
// session is never closed on the destroying thread: a pool thread calls
// WinHttpCloseHandle itself, in winhttp.dll, which is pinned when the
// session opens so that it outlives this module.
class SessionCloser {
 public:
  // Outside the loader lock (at the first request).
  void Prepare() {
    if (routine_) return;
    HMODULE winhttp = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winhttp.dll", &winhttp)) return;
    // BOOL WinHttpCloseHandle(HINTERNET) has the shape of a thread routine.
    routine_ = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void (*)()>(GetProcAddress(winhttp, "WinHttpCloseHandle")));
  }
  // Safe under the loader lock: nothing here waits or loads.
  void Close(HINTERNET session) const {
    if (session == nullptr || routine_ == nullptr) return;  // left to the process
    QueueUserWorkItem(routine_, session, WT_EXECUTEDEFAULT);
  }

 private:
  LPTHREAD_START_ROUTINE routine_ = nullptr;
};

// No answer where one was due: what a kept connection holds after a
// server sent more than its answer.
class SpoiltConnection : public Error {
 public:
  explicit SpoiltConnection(const Error& error) : Error(error) {}
};

class WinHttpTransport : public HttpTransport {
 public:
  WinHttpTransport() = default;
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;
  ~WinHttpTransport() override { closer_.Close(session_.Release()); }

  using HttpTransport::Exchange;
  HttpHead Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>& onHead) override {
    // A server that sent bytes past an HTTP/1.1 answer leaves them on the
    // connection, where they are read as the next answer: such a request is
    // sent once more.
    try {
      return Perform(request, onHead, 0);
    } catch (const SpoiltConnection&) {
    }
    try {
      return Perform(request, onHead, 0);
    } catch (const SpoiltConnection& spoilt) {
      throw Error(spoilt.Kind(), spoilt.Message());
    }
  }

  std::unique_ptr<HttpHeadBatch> NewHeadBatch(size_t most, std::chrono::steady_clock::time_point deadline) override;

  void SetProxyLogin(const Text& user, const Text& password) override {
    std::lock_guard<std::mutex> lock(proxyLoginMutex_);
    proxyUser_ = user;
    proxyPassword_ = password;
  }

  // One exchange; `timeoutMs` (when not 0) replaces the session's limits for
  // each of its steps. Exchanges may run on several threads at once, and
  // one inside another's sink: the session is thread-safe, and everything
  // else (handles, the read buffer, the stall watch) is the exchange's own.
  HttpHead Perform(const HttpRequest& call, const std::function<BodySink*(const HttpHead&)>& onHead,
                   DWORD timeoutMs) {
    const HttpMethod method = call.method;
    const std::string& url = call.url;
    const HttpRequestHeaders& headers = call.headers;
    Text wideUrl = FromUtf8(url);
    // Failures on the way to and from the server are the network's; a URL
    // WinHTTP cannot read is the caller's.
    auto fail = [&wideUrl](DWORD code, ErrorKind kind = ErrorKind::Network) -> Error {
      if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) kind = ErrorKind::NameNotResolved;
      return Error(kind, u"The request for \"" + wideUrl + u"\" failed: " + WinHttpMessage(code));
    };

    HINTERNET session = Session(fail);

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(WidePtr(wideUrl), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
      throw fail(GetLastError(), ErrorKind::Other);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      throw Error(u"Unsupported URL \"" + wideUrl + u"\": only http and https addresses can be requested.");
    }
    Text host = FromWide(parts.lpszHostName, parts.dwHostNameLength);
    Text target = FromWide(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The fragment stays with the client; the query goes to the server.
    Text extra = FromWide(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    target += extra.substr(0, extra.find(u'#'));
    if (target.empty() || target[0] != u'/') target.insert(target.begin(), u'/');

    InternetHandle connection(WinHttpConnect(session, WidePtr(host), parts.nPort, 0));
    if (!connection) throw fail(GetLastError());

    // The URL is already encoded byte for byte; WinHTTP must not encode it again.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
    InternetHandle request(WinHttpOpenRequest(connection.Get(), method == HttpMethod::Head ? L"HEAD" : L"GET",
                                              WidePtr(target), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) throw fail(GetLastError());

    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable)) {
      throw fail(GetLastError());
    }
    if (timeoutMs != 0) {
      const int limit = static_cast<int>(timeoutMs);
      if (!WinHttpSetTimeouts(request.Get(), limit, limit, limit, limit)) throw fail(GetLastError());
    }
    // Every wait for the server (the head here, the body in its reader) may
    // last until the stall rule or the deadline would end the exchange; a
    // wait that ends on its limit is judged by them. Not every WinHTTP
    // (Wine's) takes the wait for the head from the receive limit, so both
    // are set.
    StallWatch watch(Clock::now());
    const auto limitWait = [&] {
      Clock::time_point until = watch.Deadline();
      if (call.deadline && *call.deadline < until) until = *call.deadline;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      DWORD wait = static_cast<DWORD>(std::clamp<long long>(left + 1, 1, kTimeoutMs));
      if (timeoutMs != 0 && timeoutMs < wait) wait = timeoutMs;
      WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
      WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    };

    // A failed wait: the stall rule's or the deadline's words where one of
    // them ended it (Wine reports the socket's own time-out, not WinHTTP's).
    // Every wait is limited by the nearer of the two, so a time-out that
    // comes a hair before the rule would judge the transfer stalled (a
    // timer's grain) is still the nearer one's.
    const auto waitFailed = [&](DWORD code) -> Error {
      const Clock::time_point now = Clock::now();
      const bool timedOut = code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut;
      const bool deadlineNearer = call.deadline && *call.deadline <= watch.Deadline();
      if (watch.Stalled(now) || (timedOut && !deadlineNearer)) {
        return Error(ErrorKind::Network, u"The request for \"" + wideUrl + u"\" failed: the server sent fewer than " +
                                             ToText(static_cast<long long>(kStallLeastBytes)) + u" bytes in " +
                                             ToText(StallSeconds()) + u" seconds.");
      }
      if ((call.deadline && now >= *call.deadline) || timedOut) {
        return Error(ErrorKind::Network, u"The request for \"" + wideUrl + u"\" failed: the time allowed for it ran out.");
      }
      return fail(code);
    };
    const auto headersTooLarge = [&]() -> Error {
      return Error(ErrorKind::Network, u"The request for \"" + wideUrl + u"\" failed: the server's headers take more than " +
                                           ToText(static_cast<long long>(kMostHeaderBytes / 1024)) + u" KiB.");
    };
    limitWait();
    // The server's headers are bounded as on every platform; a WinHTTP that
    // knows no such option is held to it once they are in (below).
    DWORD mostHeaderBytes = static_cast<DWORD>(kMostHeaderBytes);
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &mostHeaderBytes, sizeof mostHeaderBytes);
    if (!automaticProxy_) ApplyUserProxy(request.Get(), wideUrl);
    ApplyProxyLogin(request.Get());

    Text extraHeaders;
    if (!HeaderBlock(headers, extraHeaders)) {
      throw Error(u"The request for \"" + wideUrl + u"\" failed: a header holds a line break.");
    }
    const auto send = [&] {
      return WinHttpSendRequest(request.Get(), extraHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : WidePtr(extraHeaders),
                                static_cast<DWORD>(extraHeaders.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    };
    // Sending opens the connection, and over TLS its session (WineTlsTurn.h).
    const auto sendInTurn = [&] {
      if (parts.nScheme != INTERNET_SCHEME_HTTPS) return send();
      BOOL sent = FALSE;
      DWORD error = 0;
      {
        const WineTlsTurn turn;
        sent = send();
        error = GetLastError();
      }
      SetLastError(error);  // for the failure's code below
      return sent;
    };
    if (!sendInTurn() || !WinHttpReceiveResponse(request.Get(), nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW) throw headersTooLarge();
      if (code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) throw SpoiltConnection(fail(code));
      throw waitFailed(code);
    }
    DWORD headerBytes = 0;
    WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &headerBytes, WINHTTP_NO_HEADER_INDEX);
    // The raw headers come as UTF-16: two bytes for each byte sent.
    if (headerBytes / sizeof(wchar_t) > kMostHeaderBytes) throw headersTooLarge();

    HttpHead head;
    head.url = url;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      throw fail(GetLastError());
    }
    head.status = static_cast<int>(status);
    QueryHeader(request.Get(), WINHTTP_QUERY_STATUS_TEXT, head.reason);
    Text length;
    if (QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, length)) head.contentLength = ParseContentLength(length);
    QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_ENCODING, head.contentEncoding);
    QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_TYPE, head.contentType);
    // Wine's WinHTTP knows no Content-Disposition by index: asked by name too.
    if (!QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_DISPOSITION, head.contentDisposition)) {
      QueryHeader(request.Get(), WINHTTP_QUERY_CUSTOM, head.contentDisposition, L"Content-Disposition");
    }
    QueryHeader(request.Get(), WINHTTP_QUERY_LOCATION, head.location);
    QueryHeader(request.Get(), WINHTTP_QUERY_ETAG, head.etag);
    QueryHeader(request.Get(), WINHTTP_QUERY_LAST_MODIFIED, head.lastModified);
    QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_RANGE, head.contentRange);
    if (head.status == 401) head.wwwAuthenticate = AllHeaders(request.Get(), WINHTTP_QUERY_WWW_AUTHENTICATE);
    if (head.status == 407) head.proxyAuthenticate = AllHeaders(request.Get(), WINHTTP_QUERY_PROXY_AUTHENTICATE);
    head.http2 = UsedHttp2(request.Get());

    head.endsWithConnection = method == HttpMethod::Get && EndsWithConnection(request.Get(), head);
    BodySink* sink = onHead ? onHead(head) : nullptr;
    if (method == HttpMethod::Head) return head;
    if (sink == nullptr) {
      // A short unwanted body (a redirect's) is read anyway, so that its
      // connection serves the next request instead of a new handshake.
      std::vector<char> buffer(kDrainBlock);
      if (head.contentLength >= 0 && head.contentLength <= kDrainLimit) Drain(request.Get(), buffer);
      return head;
    }

    // The body comes from a reader thread (WinHttpBodyReader), so that this
    // thread can tell the sink of a long wait, and be stopped by it, while
    // WinHTTP waits for bytes.
    WinHttpBodyReader reader(std::move(connection), std::move(request),
                             head.contentLength >= 0 && head.contentLength < INT64_MAX ? head.contentLength + 1 : -1,
                             std::chrono::seconds(StallSeconds()), call.deadline);
    int64_t received = 0;
    for (;;) {
      Clock::time_point until = watch.Deadline();
      if (call.deadline && *call.deadline < until) until = *call.deadline;
      std::string_view bytes;
      if (const DWORD failed = reader.Next(until, *sink, bytes)) throw waitFailed(failed);
      if (bytes.empty()) break;
      if (head.contentLength >= 0 && head.contentLength - received < static_cast<int64_t>(bytes.size())) {
        // Never read further from a server that sends past its length.
        const auto allowed = static_cast<size_t>(head.contentLength - received);
        if (allowed > 0) sink->Write(bytes.data(), allowed);
        throw Error(ErrorKind::Network, u"The request for \"" + wideUrl + u"\" failed: the server sent more than the " +
                                            ToText(head.contentLength) + u" bytes it announced.");
      }
      sink->Write(bytes.data(), bytes.size());
      received += static_cast<int64_t>(bytes.size());
      // A trickle keeps every wait short of its limit: the rule and the
      // deadline are judged after each block as well.
      const Clock::time_point now = Clock::now();
      watch.Received(static_cast<uint64_t>(received), now);
      if (watch.Stalled(now) || (call.deadline && now >= *call.deadline)) throw waitFailed(ERROR_WINHTTP_TIMEOUT);
    }
    if (head.contentLength >= 0 && received < head.contentLength) {
      throw Error(ErrorKind::Network, u"The request for \"" + wideUrl + u"\" failed: the connection closed after " +
                  ToText(received) + u" of " + ToText(head.contentLength) + u" bytes.");
    }
    return head;
  }

 private:
  // Opened at the first request, not at construction: the plugin object is
  // built while the loader lock is held, where starting WinHTTP is unsafe.
  HINTERNET Session(const std::function<Error(DWORD)>& fail) {
    // The first exchanges may come from several threads at once.
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_) return session_.Get();
    closer_.Prepare();
    const wchar_t* agent = L"velmora/0.1";
    session_.Reset(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    automaticProxy_ = session_.Valid();
    if (!automaticProxy_) {
      // Before Windows 8.1 (and under Wine) the automatic type is missing:
      // the user's own proxy settings are applied per request instead.
      session_.Reset(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session_) throw fail(GetLastError());
      ieProxy_ = ReadIeProxyConfig();
    }
    if (!WinHttpSetTimeouts(session_.Get(), 0, kTimeoutMs, kTimeoutMs, StallSeconds() * 1000)) {
      DWORD code = GetLastError();
      session_.Reset();
      throw fail(code);
    }
    // Redirects are followed by the client, which counts them; each request
    // also switches them off, in case the policy option is not supported.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session_.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // HTTP/2 where the server offers it (Windows 10 1607 and later). Older
    // systems and Wine refuse the option: they speak HTTP/1.1, as before.
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    http2_ = WinHttpSetOption(session_.Get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols) !=
             FALSE;
    return session_.Get();
  }

  void ApplyUserProxy(HINTERNET request, const Text& url) {
    if (ieProxy_.autoDetect || !ieProxy_.autoConfigUrl.empty()) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (ieProxy_.autoDetect && !autoDetectFailed_) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      if (!ieProxy_.autoConfigUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = WidePtr(ieProxy_.autoConfigUrl);
      }
      options.fAutoLogonIfChallenged = TRUE;
      WINHTTP_PROXY_INFO info{};
      if (options.dwFlags != 0 && WinHttpGetProxyForUrl(session_.Get(), WidePtr(url), &options, &info)) {
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
        if (info.lpszProxy) GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
        return;
      }
      // A network without a proxy script answers every detection with a
      // wait; it is not asked again for this session.
      if (options.dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) autoDetectFailed_ = true;
    }
    if (!ieProxy_.proxy.empty()) {
      WINHTTP_PROXY_INFO info{};
      info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      info.lpszProxy = const_cast<wchar_t*>(WidePtr(ieProxy_.proxy));
      info.lpszProxyBypass = ieProxy_.bypass.empty() ? nullptr : const_cast<wchar_t*>(WidePtr(ieProxy_.bypass));
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
    }
  }

  static void Drain(HINTERNET request, std::vector<char>& buffer) {
    DWORD got = 0;
    while (WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got) && got != 0) {
    }
  }

  // No length (HTTP/1.x): only the connection's end marks the body's end as
  // far as this transport can tell. Chunks count here too: WinHTTP hands a
  // chunked body over as ended, last chunk or not (Wine's does).
  static bool EndsWithConnection(HINTERNET request, const HttpHead& head) {
    if (head.contentLength >= 0 || head.status == 204 || head.status == 304) return false;
    Text version;
    if (QueryHeader(request, WINHTTP_QUERY_VERSION, version) && !StartsWith(version, u"HTTP/1.")) return false;
    return true;
  }

  // Whether the request's answer came over HTTP/2.
  bool UsedHttp2(HINTERNET request) const {
    if (!http2_) return false;
    DWORD used = 0, size = sizeof used;
    return WinHttpQueryOption(request, WINHTTP_OPTION_HTTP_PROTOCOL_USED, &used, &size) &&
           (used & WINHTTP_PROTOCOL_FLAG_HTTP2) != 0;
  }

  SessionCloser closer_;
  std::mutex sessionMutex_;
  InternetHandle session_;
  bool http2_ = false;  // the session asked for HTTP/2 and was not refused
  bool automaticProxy_ = false;
  // The proxy's login, sent with the first request as Basic, the scheme
  // proxies ask (a request through no proxy sends nothing).
  void ApplyProxyLogin(HINTERNET request) {
    Text user, password;
    {
      std::lock_guard<std::mutex> lock(proxyLoginMutex_);
      user = proxyUser_;
      password = proxyPassword_;
    }
    if (user.empty() && password.empty()) return;
    WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, WidePtr(user),
                          WidePtr(password), nullptr);
  }

  IeProxyConfig ieProxy_;
  std::mutex proxyLoginMutex_;
  Text proxyUser_, proxyPassword_;
  std::atomic<bool> autoDetectFailed_{false};  // read and set by size-query threads
};


// HEAD requests in flight together: a few threads, started for the batch
// and joined when it ends, each making synchronous requests on the
// transport's session, whose connections they share.
class WinHttpHeadBatch : public HttpHeadBatch {
 public:
  WinHttpHeadBatch(WinHttpTransport& transport, size_t most, std::chrono::steady_clock::time_point deadline)
      : transport_(transport), most_(most), deadline_(deadline) {}
  ~WinHttpHeadBatch() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    jobReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  WinHttpHeadBatch(const WinHttpHeadBatch&) = delete;
  WinHttpHeadBatch& operator=(const WinHttpHeadBatch&) = delete;

  void Add(size_t id, const std::string& url, const HttpRequestHeaders& headers) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Job{id, url, headers});
      ++pending_;
    }
    if (workers_.size() < std::max(most_, MultiplexedWidth()) && workers_.size() < pending_) {
      workers_.emplace_back([this] { Work(); });
    }
    jobReady_.notify_one();
  }

  // Over HTTP/2 WinHTTP carries the requests of all threads on one
  // connection: more threads, not more connections.
  size_t MultiplexedWidth() const override { return multiplexed_ ? kMultiplexedWidth : 0; }

  std::vector<Done> Wait() override {
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [this] { return !done_.empty() || pending_ == 0; });
    std::vector<Done> done;
    done.swap(done_);
    pending_ -= done.size();
    return done;
  }

 private:
  struct Job {
    size_t id = 0;
    std::string url;
    HttpRequestHeaders headers;
  };

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      Done done = Ask(job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(done));
      }
      jobDone_.notify_one();
    }
  }

  Done Ask(const Job& job) {
    const std::string& url = job.url;
    Done done;
    done.id = job.id;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      done.failure = u"The request for \"" + FromUtf8(url) + u"\" failed: " + WinHttpMessage(ERROR_WINHTTP_TIMEOUT);
      return done;
    }
    try {
      done.head = transport_.Perform(HttpRequest{HttpMethod::Head, url, job.headers, deadline_}, nullptr,
                                     static_cast<DWORD>(std::min<int64_t>(left.count(), kTimeoutMs)));
      done.answered = true;
      if (done.head.http2) multiplexed_ = true;
    } catch (const Error& error) {
      done.failure = error.Message();
    } catch (...) {
      // Nothing may leave a worker thread: any other failure is one too.
      done.failure = u"The request for \"" + FromUtf8(url) + u"\" failed.";
    }
    return done;
  }

  static constexpr size_t kMultiplexedWidth = 32;

  WinHttpTransport& transport_;
  const size_t most_;
  std::atomic<bool> multiplexed_{false};
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable jobReady_, jobDone_;
  std::deque<Job> queue_;
  std::vector<Done> done_;
  size_t pending_ = 0;  // added and not yet handed over by Wait
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

std::unique_ptr<HttpHeadBatch> WinHttpTransport::NewHeadBatch(size_t most,
                                                              std::chrono::steady_clock::time_point deadline) {
  // The session opens here, on the calling thread, before any worker uses it.
  Session([](DWORD code) {
    return Error(ErrorKind::Network, u"The HTTP session could not be opened: " + WinHttpMessage(code));
  });
  return std::make_unique<WinHttpHeadBatch>(*this, most, deadline);
}

}  // namespace

std::unique_ptr<HttpTransport> NewWinHttpTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace velmora
