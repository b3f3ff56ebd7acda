#include "browser/http/HttpClient.h"

#include <algorithm>
#include <utility>

#include "browser/url/RequestUrl.h"
#include "frame/Error.h"

namespace velmora {
namespace {

constexpr int kMaxRedirects = 5;

bool IsRedirect(int status) {
  switch (status) {
    case 300: case 301: case 302: case 303: case 307: case 308:
      return true;
    default:
      return false;
  }
}

constexpr size_t kMostRememberedAddresses = 4096;

Text Quoted(const std::string& url) { return u"\"" + FromUtf8(url) + u"\""; }

[[noreturn]] void ThrowUnsupported(const std::string& url) {
  throw Error(u"Unsupported URL " + Quoted(url) +
              u": only http and https addresses can be requested.");
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport) : transport_(std::move(transport)) {}

HttpHead HttpClient::Get(TextView url, const std::function<BodySink*(const HttpHead&)>& onHead) {
  return Request(HttpMethod::Get, url, HttpRequestHeaders(), onHead);
}

HttpHead HttpClient::Get(TextView url, const HttpRequestHeaders& headers,
                         const std::function<BodySink*(const HttpHead&)>& onHead,
                         std::optional<std::chrono::steady_clock::time_point> deadline,
                         const RedirectGuard& mayFollow) {
  return Request(HttpMethod::Get, url, headers, onHead, deadline, mayFollow);
}

HttpHead HttpClient::Head(TextView url) { return Request(HttpMethod::Head, url, HttpRequestHeaders(), nullptr); }

HttpHead HttpClient::Request(HttpMethod method, TextView url, const HttpRequestHeaders& headers,
                             const std::function<BodySink*(const HttpHead&)>& onHead,
                             std::optional<std::chrono::steady_clock::time_point> deadline,
                             const RedirectGuard& mayFollow) {
  std::string wire = FirstHop(url);
  // Redirect responses never reach the caller: their bodies are skipped and
  // only the final response's head goes to `onHead`.
  auto headHandler = [&onHead](const HttpHead& head) -> BodySink* {
    if (IsRedirect(head.status) && !head.location.empty()) return nullptr;
    return onHead ? onHead(head) : nullptr;
  };
  for (int redirects = 0;; ++redirects) {
    HttpHead head = transport_->Exchange(HttpRequest{method, wire, headers, deadline}, headHandler);
    std::string next = NextHop(wire, head, redirects);
    if (next.empty()) return head;
    if (mayFollow && !mayFollow(next)) {
      throw Error(ErrorKind::HttpStatus, u"The address " + FromUtf8(wire) + u" redirects to " + FromUtf8(next) + u".");
    }
    wire = std::move(next);
  }
}

std::string HttpClient::FirstHop(TextView url) const {
  if (url.empty()) throw Error(u"No URL to request: the address is empty.");
  std::string wire = WithoutFragment(RequestBytes(url));
  if (!IsHttpUrl(wire)) ThrowUnsupported(wire);
  return wire;
}

std::string HttpClient::NextHop(const std::string& wire, const HttpHead& head, int redirectsSoFar) {
  if (!IsRedirect(head.status) || head.location.empty()) return std::string();
  if (redirectsSoFar == kMaxRedirects) {
    throw Error(ErrorKind::HttpStatus, u"Too many redirects: " + Quoted(wire) + u" redirects more than " +
                ToText(kMaxRedirects) + u" times in a row.");
  }
  std::string target = WithoutFragment(ResolveRedirect(wire, EncodeRequestUrl(head.location)));
  if (!IsHttpUrl(target)) ThrowUnsupported(target);
  return target;
}

std::vector<std::optional<HttpHead>> HttpClient::HeadAll(const std::vector<Text>& urls, size_t most,
                                                         std::chrono::steady_clock::time_point deadline) {
  std::vector<std::optional<HttpHead>> answers(urls.size());
  std::unique_ptr<HttpHeadBatch> batch;
  try {
    // A batch also for one request at a time: its requests end by the deadline.
    if (!urls.empty()) batch = transport_->NewHeadBatch(most, deadline);
  } catch (const Error&) {
    // No batch to be had: asked one at a time below.
  }
  if (!batch) {
    // One at a time, as Head does; nothing new starts past the deadline.
    for (size_t i = 0; i < urls.size() && std::chrono::steady_clock::now() < deadline; ++i) {
      try {
        answers[i] = Head(urls[i]);
      } catch (const Error&) {
      }
    }
    return answers;
  }
  // Each URL walks its own redirect chain; up to `most` hops are in flight,
  // or the batch's multiplexed width.
  struct Walk {
    std::string wire;
    int redirects = 0;
  };
  std::vector<Walk> walks(urls.size());
  size_t nextUrl = 0, inFlight = 0;
  // A request that cannot start leaves its answer a failure.
  auto add = [&](size_t id) {
    try {
      batch->Add(id, walks[id].wire);
      ++inFlight;
    } catch (const Error&) {
    }
  };
  // A multiplexing connection carries far more at once than `most`.
  auto startNext = [&] {
    while (inFlight < std::max(most, batch->MultiplexedWidth()) && nextUrl < urls.size() &&
           std::chrono::steady_clock::now() < deadline) {
      const size_t id = nextUrl++;
      try {
        walks[id].wire = FirstHop(urls[id]);
      } catch (const Error&) {
        continue;
      }
      add(id);
    }
  };
  startNext();
  while (inFlight > 0) {
    for (HttpHeadBatch::Done& done : batch->Wait()) {
      --inFlight;
      if (!done.answered) continue;
      Walk& walk = walks[done.id];
      std::string next;
      try {
        next = NextHop(walk.wire, done.head, walk.redirects);
      } catch (const Error&) {
        continue;
      }
      if (next.empty()) {
        answers[done.id] = std::move(done.head);
        continue;
      }
      ++walk.redirects;
      walk.wire = std::move(next);
      add(done.id);
    }
    startNext();
  }
  return answers;
}

void HttpClient::RememberRequestBytes(const Text& url, std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [entry, added] = requestBytes_.insert_or_assign(url, std::move(bytes));
  if (!added) return;
  requestBytesOrder_.push_back(entry->first);
  if (requestBytesOrder_.size() > kMostRememberedAddresses) {
    requestBytes_.erase(requestBytesOrder_.front());
    requestBytesOrder_.pop_front();
  }
}

std::string HttpClient::RequestBytes(TextView url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = requestBytes_.find(Text(url));
  return found != requestBytes_.end() ? found->second : EncodeUrlText(url);
}

}  // namespace velmora
