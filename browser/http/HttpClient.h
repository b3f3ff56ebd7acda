// The plugin's HTTP client: http and https only, redirects (300, 301, 302,
// 303, 307, 308) followed at most 5 times in a row, URLs sent byte for byte
// as the page wrote them, never with their fragment. The platform's
// transport keeps the connections and the cookies; requests may go out from
// several threads at once.
#pragma once

#include <deque>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/http/HttpAuth.h"
#include "browser/http/SiteLogins.h"
#include "frame/Env.h"
#include "frame/Error.h"
#include "frame/HttpTransport.h"
#include "frame/Text.h"
#include "browser/url/RequestUrl.h"

namespace velmora {

// Whether a redirect may be followed to `next` (the request bytes of the
// address it leads to).
using RedirectGuard = std::function<bool(const std::string& next)>;

// Who gives a login when a server (401) or a proxy (407) asks for one: the
// user, through the host.
class LoginSource {
 public:
  struct Question {
    std::string site;  // "https://host:443"
    Text server;       // "host" or "host:port", as messages name it
    Text realm;        // as a user reads it
    bool proxy = false;
    bool refused = false;  // the login given before was refused
    Text lastUser;         // to offer again
  };
  enum class Outcome { kGiven, kCancelled, kCannotAsk };
  struct Answer {
    Outcome outcome = Outcome::kCancelled;
    Login login;
  };
  virtual ~LoginSource() = default;
  virtual Answer Ask(const Question& question) = 0;
  // The login the user gave worked: it may be kept beyond this run.
  virtual void Worked(const Question& question, const Login& login) {
    (void)question;
    (void)login;
  }
};

// What the user is told when a login was not given, or refused.
Text LoginAsksMessage(const LoginSource::Question& question);
Text LoginRefusedMessage(const LoginSource::Question& question);

// A server or proxy asks for a login on a thread where nobody can be asked
// (a page fetched in the background): the caller asks, on its host's
// thread, and offers the answer before it tries again.
class LoginNeeded : public Error {
 public:
  LoginNeeded(LoginSource::Question question, Text message)
      : Error(ErrorKind::HttpStatus, std::move(message)), question_(std::move(question)) {}
  const LoginSource::Question& Question() const { return question_; }

 private:
  LoginSource::Question question_;
};

class HttpClient {
 public:
  explicit HttpClient(std::unique_ptr<HttpTransport> transport);

  // Where logins come from when a server or proxy asks (none: a 401 or 407
  // is an answer like any other). Set before the first request.
  void SetLoginSource(LoginSource* source) { loginSource_ = source; }
  // A login the user typed into an address, used when its site first asks.
  void OfferLogin(const std::string& url, const Login& login) { logins_.Offer(url, login); }
  // The site's realm asked in the background: the login the user gave here.
  void OfferLogin(const LoginSource::Question& question, const Login& login);

  // GET, following redirects. `onHead` sees the final response's head and
  // returns the sink for its body (nullptr: not wanted). Throws Error.
  HttpHead Get(TextView url, const std::function<BodySink*(const HttpHead&)>& onHead);
  // The same with extra request headers, sent again after each redirect,
  // a moment by which the whole of it (redirects included) has ended, and
  // the redirects it may follow (all, without a guard; one it may not is an
  // Error, and nothing is asked of its address).
  HttpHead Get(TextView url, const HttpRequestHeaders& headers,
               const std::function<BodySink*(const HttpHead&)>& onHead,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
               const RedirectGuard& mayFollow = RedirectGuard());
  // HEAD, following redirects. Throws Error.
  HttpHead Head(TextView url);
  // HEAD of every URL, up to `most` requests in flight at a time where the
  // transport can, each answer exactly what Head gives (redirects
  // included); a failure, and a request not started by `deadline`, is
  // empty. Blocks until every request has ended.
  std::vector<std::optional<HttpHead>> HeadAll(const std::vector<Text>& urls, size_t most,
                                               std::chrono::steady_clock::time_point deadline);

  // An address is Unicode text; the server must get the bytes the page held
  // for it. The client remembers those bytes for the addresses made from
  // links (the latest few thousand), so that opening, reloading, going back
  // and copying all ask for the same bytes. Other addresses go as UTF-8.
  void RememberRequestBytes(const Text& url, std::string bytes);
  std::string RequestBytes(TextView url) const;

 private:
  HttpHead Request(HttpMethod method, TextView url, const HttpRequestHeaders& headers,
                   const std::function<BodySink*(const HttpHead&)>& onHead,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                   const RedirectGuard& mayFollow = RedirectGuard());

  // The wire form of a URL to request; throws for what cannot be asked.
  std::string FirstHop(TextView url) const;
  // Where a response sends the request next; empty when it is the answer.
  // Throws past the redirect limit or for a target that cannot be asked.
  static std::string NextHop(const std::string& wire, const HttpHead& head, int redirectsSoFar);

  struct LoginTries;
  // Answers a 401 (or 407) on the way to `wire`: the login goes with the
  // next try. Throws when the user cancelled, when the login was refused
  // too often, or where nobody can be asked.
  void LogIn(const HttpHead& head, const std::string& wire, LoginTries& tries);
  void LogInToProxy(const HttpHead& head, const std::string& wire, LoginTries& tries);
  // The headers of a request to `wire`: the caller's and the site's login.
  HttpRequestHeaders WithLogin(HttpMethod method, const std::string& wire, const HttpRequestHeaders& headers);
  // True for an answer that asks for a login this client will give.
  bool Answerable(const HttpHead& head) const;

  std::unique_ptr<HttpTransport> transport_;
  LoginSource* loginSource_ = nullptr;
  SiteLogins logins_;
  std::mutex proxyMutex_;  // guards the proxy's login
  std::optional<Login> proxyLogin_;
  mutable std::mutex mutex_;  // guards the remembered request bytes
  std::unordered_map<Text, std::string> requestBytes_;
  std::deque<Text> requestBytesOrder_;  // oldest first
};

}  // namespace velmora
