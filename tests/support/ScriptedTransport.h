// A web in memory for tests of the HTTP client and of the plugin object:
// every URL answers what the test scripted for it, and every request is
// recorded (method, URL as sent, headers). The script outlives the
// transports made from it, so a test scripts and inspects it while the
// plugin owns its transport.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/HttpTransport.h"

namespace velmora::testing_support {

struct ScriptedResponse {
  // The head as sent; a content length of -2 stands for the body's size.
  HttpHead head = DefaultHead();
  std::string body;
  // The connection breaks after this many body bytes (an Error of kind
  // Network); unset: the whole body arrives.
  std::optional<size_t> cutAfter;

  static ScriptedResponse Page(std::string html);
  static ScriptedResponse Redirect(int status, Text location);
  static ScriptedResponse Status(int status, std::string body = std::string());
  static HttpHead DefaultHead();
};

struct SentRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpRequestHeaders headers;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The value of a request header, or "<none>".
  std::string Header(const std::string& name) const;
};

class ScriptedWeb {
 public:
  // What `url` (as sent: absolute and encoded) answers from now on, in
  // place of earlier answers. A URL with no answer gets "404 Not Found".
  void Answer(const std::string& url, ScriptedResponse response);
  // An answer given after those scripted before it; the last one stands.
  void ThenAnswer(const std::string& url, ScriptedResponse response);
  // What a URL with no scripted answer answers (nullopt: 404), for webs too
  // large to script address by address.
  void AnswerOthers(std::function<std::optional<ScriptedResponse>(const std::string& url)> answer);
  // A check every request passes first, as a server or a proxy asking for
  // a login does: an answer it gives stands in for the scripted one. It
  // sees the request and the proxy login the transport was last given.
  struct ProxyLogin {
    Text user, password;
  };
  using Guard = std::function<std::optional<ScriptedResponse>(const SentRequest& request, const ProxyLogin& proxy)>;
  void GuardWith(Guard guard);
  void SetProxyLogin(ProxyLogin login);
  // Requests of `url` fail as a lost connection does, with `message`.
  void Fail(const std::string& url, Text message = u"The connection was reset.");
  // Forgets the answers and the requests.
  void Reset();

  std::vector<SentRequest> Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // The URLs of the requests so far, in order.
  std::vector<std::string> SentUrls() const;
  void ClearSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }

  // The body of `url` waits after its head until Release(url): what a test
  // does meanwhile runs while that transfer is surely under way. A body held
  // longer than kHoldLimit fails as a lost connection.
  void Hold(const std::string& url);
  void Release(const std::string& url);
  // True once a transfer of `url` waits at its hold; false after `limit`.
  bool WaitUntilHeld(const std::string& url, std::chrono::milliseconds limit);
  static constexpr std::chrono::seconds kHoldLimit{60};

  std::unique_ptr<HttpTransport> NewTransport();

  // One exchange, as a transport made by NewTransport performs it.
  HttpHead Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>& onHead);

 private:
  void WaitAtHold(const std::string& url);

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedResponse>> answers_;
  std::map<std::string, Text> failures_;
  std::function<std::optional<ScriptedResponse>(const std::string& url)> others_;
  Guard guard_;
  ProxyLogin proxyLogin_;
  std::vector<SentRequest> sent_;
  std::condition_variable holdChanged_;
  std::map<std::string, bool> held_;       // url -> still held
  std::map<std::string, int> arrivedAt_;   // url -> transfers waiting or gone past
};

// The transport the plugin or client under test owns; all it does goes to
// the ScriptedWeb, which must outlive it.
class ScriptedTransport : public HttpTransport {
 public:
  explicit ScriptedTransport(ScriptedWeb& web) : web_(web) {}
  using HttpTransport::Exchange;
  HttpHead Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>& onHead) override {
    return web_.Exchange(request, onHead);
  }
  void SetProxyLogin(const Text& user, const Text& password) override { web_.SetProxyLogin({user, password}); }

 private:
  ScriptedWeb& web_;
};

}  // namespace velmora::testing_support
