#include "tests/support/ScriptedTransport.h"

#include <algorithm>
#include <mutex>

#include "frame/Error.h"

namespace velmora::testing_support {
namespace {

// Bodies arrive in blocks of this size, as reads from a network do.
constexpr size_t kBlock = 16 * 1024;

void Deliver(BodySink& sink, const std::string& body, size_t count) {
  for (size_t at = 0; at < count; at += kBlock) sink.Write(body.data() + at, std::min(kBlock, count - at));
}

}  // namespace

HttpHead ScriptedResponse::DefaultHead() {
  HttpHead head;
  head.status = 200;
  head.reason = u"OK";
  head.contentLength = -2;
  return head;
}

ScriptedResponse ScriptedResponse::Page(std::string html) {
  ScriptedResponse r;
  r.body = std::move(html);
  r.head.contentType = u"text/html; charset=utf-8";
  return r;
}

ScriptedResponse ScriptedResponse::Redirect(int status, Text location) {
  ScriptedResponse r;
  r.head.status = status;
  r.head.reason = u"Moved";
  r.head.location = std::move(location);
  return r;
}

ScriptedResponse ScriptedResponse::Status(int status, std::string body) {
  ScriptedResponse r;
  r.head.status = status;
  r.head.reason = status == 404 ? u"Not Found" : u"Status";
  r.body = std::move(body);
  return r;
}

std::string SentRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return "<none>";
}

void ScriptedWeb::Answer(const std::string& url, ScriptedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[url] = {std::move(response)};
}

void ScriptedWeb::ThenAnswer(const std::string& url, ScriptedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[url].push_back(std::move(response));
}

void ScriptedWeb::Fail(const std::string& url, Text message) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[url] = std::move(message);
}

void ScriptedWeb::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.clear();
  failures_.clear();
  others_ = nullptr;
  guard_ = nullptr;
  sent_.clear();
}

std::vector<std::string> ScriptedWeb::SentUrls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> urls;
  for (const SentRequest& r : sent_) urls.push_back(r.url);
  return urls;
}

void ScriptedWeb::AnswerOthers(std::function<std::optional<ScriptedResponse>(const std::string& url)> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  others_ = std::move(answer);
}

std::unique_ptr<HttpTransport> ScriptedWeb::NewTransport() { return std::make_unique<ScriptedTransport>(*this); }

void ScriptedWeb::Hold(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[url] = true;
}

void ScriptedWeb::Release(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[url] = false;
  }
  holdChanged_.notify_all();
}

bool ScriptedWeb::WaitUntilHeld(const std::string& url, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return holdChanged_.wait_for(lock, limit, [&] { return arrivedAt_[url] > 0; });
}

void ScriptedWeb::WaitAtHold(const std::string& url) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto hold = held_.find(url);
  if (hold == held_.end()) return;
  ++arrivedAt_[url];
  holdChanged_.notify_all();
  if (!holdChanged_.wait_for(lock, kHoldLimit, [&] { return !held_[url]; })) {
    throw Error(ErrorKind::Network, u"The test never released " + FromUtf8(url) + u".");
  }
}

void ScriptedWeb::GuardWith(Guard guard) {
  std::lock_guard<std::mutex> lock(mutex_);
  guard_ = std::move(guard);
}

void ScriptedWeb::SetProxyLogin(ProxyLogin login) {
  std::lock_guard<std::mutex> lock(mutex_);
  proxyLogin_ = std::move(login);
}

HttpHead ScriptedWeb::Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>& onHead) {
  ScriptedResponse r = ScriptedResponse::Status(404, "not found");
  {
    // Only the script is locked: the sink may call back into the web, as a
    // host calling back into the plugin does.
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({request.method, request.url, request.headers, request.deadline});
    if (const auto failure = failures_.find(request.url); failure != failures_.end()) {
      throw Error(ErrorKind::Network, failure->second);
    }
    std::optional<ScriptedResponse> guarded = guard_ ? guard_(sent_.back(), proxyLogin_) : std::nullopt;
    if (guarded) {
      r = std::move(*guarded);
    } else if (auto scripted = answers_.find(request.url); scripted != answers_.end()) {
      auto& queue = scripted->second;
      r = queue.front();
      if (queue.size() > 1) queue.pop_front();
    } else if (others_) {
      if (auto other = others_(request.url)) r = std::move(*other);
    }
  }
  HttpHead head = r.head;
  head.url = request.url;
  if (head.contentLength == -2) head.contentLength = static_cast<int64_t>(r.body.size());
  BodySink* sink = onHead ? onHead(head) : nullptr;
  if (!sink || request.method != HttpMethod::Get) return head;
  WaitAtHold(request.url);
  const size_t count = r.cutAfter ? std::min(*r.cutAfter, r.body.size()) : r.body.size();
  Deliver(*sink, r.body, count);
  if (r.cutAfter) throw Error(ErrorKind::Network, u"The connection to " + FromUtf8(request.url) + u" was reset.");
  return head;
}

}  // namespace velmora::testing_support
