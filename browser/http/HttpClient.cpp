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

// A login is asked for at most this often on one request (the first
// question, then twice more after a refusal), and a request is sent with
// a login at most this often in all (stale nonces included).
constexpr int kMostQuestions = 3;
constexpr int kMostLoginTries = 6;

const char* MethodName(HttpMethod method) { return method == HttpMethod::Head ? "HEAD" : "GET"; }

// "host", or "host:port" where the port is not the scheme's own.
Text ServerName(const std::string& wire) {
  const std::optional<WireParts> parts = SplitWireUrl(wire);
  if (!parts) return FromUtf8(wire);
  const bool ownPort = parts->port.empty() || (parts->scheme == "http" && parts->port == "80") ||
                       (parts->scheme == "https" && parts->port == "443");
  return FromUtf8(ownPort ? parts->host : parts->host + ":" + parts->port);
}

}  // namespace

Text LoginAsksMessage(const LoginSource::Question& question) {
  return question.proxy ? Text(u"The proxy asks for a user name and password; none was given.")
                        : u"The server at " + question.server + u" asks for a user name and password; none was given.";
}

Text LoginRefusedMessage(const LoginSource::Question& question) {
  return question.proxy ? Text(u"The proxy refused the user name or password.")
                        : u"The server at " + question.server + u" refused the user name or password.";
}

namespace {

Text Quoted(const std::string& url) { return u"\"" + FromUtf8(url) + u"\""; }

[[noreturn]] void ThrowUnsupported(const std::string& url) {
  throw Error(u"Unsupported URL " + Quoted(url) +
              u": only http and https addresses can be requested.");
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport) : transport_(std::move(transport)) {}

// What answering the login questions of one request has come to.
struct HttpClient::LoginTries {
  int sent = 0;        // tries with a login
  int asked = 0;       // questions to the user, server
  int proxyAsked = 0;  // and proxy
  int stale = 0;       // new nonces taken
  // What the user gave last, confirmed to the source once it works.
  std::optional<std::pair<LoginSource::Question, Login>> given;
};

void HttpClient::OfferLogin(const LoginSource::Question& question, const Login& login) {
  if (question.proxy) {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    proxyLogin_ = login;
    transport_->SetProxyLogin(login.user, login.password);
    return;
  }
  logins_.Offer(question.site, login);
}

bool HttpClient::Answerable(const HttpHead& head) const {
  if (loginSource_ == nullptr) return false;
  // The transport answers a proxy's challenge itself, whatever its scheme.
  if (head.status == 407) return true;
  return head.status == 401 && !ParseChallenges(head.wwwAuthenticate).empty();
}

HttpRequestHeaders HttpClient::WithLogin(HttpMethod method, const std::string& wire,
                                         const HttpRequestHeaders& headers) {
  std::optional<std::string> credentials = logins_.CredentialsFor(MethodName(method), wire);
  if (!credentials) return headers;
  HttpRequestHeaders withLogin = headers;
  withLogin.emplace_back("Authorization", std::move(*credentials));
  return withLogin;
}

void HttpClient::LogIn(const HttpHead& head, const std::string& wire, LoginTries& tries) {
  const AuthChallenge challenge = ParseChallenges(head.wwwAuthenticate).front();
  LoginSource::Question question{SiteOf(wire), ServerName(wire), ReadableRealm(challenge.realm), false, false, Text()};
  if (++tries.sent > kMostLoginTries) throw Error(ErrorKind::HttpStatus, LoginRefusedMessage(question));
  const std::optional<SiteLogins::Sent> sent = logins_.SentTo(wire);
  const bool refused = sent && sent->realm == challenge.realm;
  // A nonce that ran out is no refusal: the same login, the new nonce.
  if (refused && challenge.scheme == AuthScheme::kDigest && challenge.stale && tries.stale++ < 2) {
    logins_.Renew(wire, challenge);
    return;
  }
  std::optional<Login> login;
  if (!refused) login = logins_.Known(wire, challenge.realm);
  if (!login) {
    if (refused) logins_.Forget(wire, challenge.realm);
    question.refused = refused || tries.asked > 0;
    if (tries.asked >= kMostQuestions) throw Error(ErrorKind::HttpStatus, LoginRefusedMessage(question));
    question.lastUser = refused ? sent->login.user : logins_.LastUser(wire);
    const LoginSource::Answer answer = loginSource_->Ask(question);
    ++tries.asked;
    if (answer.outcome == LoginSource::Outcome::kCannotAsk) throw LoginNeeded(question, LoginAsksMessage(question));
    if (answer.outcome == LoginSource::Outcome::kCancelled) throw Error(ErrorKind::HttpStatus, LoginAsksMessage(question));
    login = answer.login;
    tries.given.emplace(question, *login);
  }
  logins_.Learn(wire, challenge, *login);
}

void HttpClient::LogInToProxy(const HttpHead& head, const std::string& wire, LoginTries& tries) {
  const std::vector<AuthChallenge> challenges = ParseChallenges(head.proxyAuthenticate);
  LoginSource::Question question{"proxy", u"the proxy", challenges.empty() ? Text() : ReadableRealm(challenges[0].realm),
                                 true, false, Text()};
  if (++tries.sent > kMostLoginTries) throw Error(ErrorKind::HttpStatus, LoginRefusedMessage(question));
  std::optional<Login> current;
  {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    current = proxyLogin_;
  }
  // The request went out with the login kept (if any): that one was refused.
  question.refused = current.has_value() || tries.proxyAsked > 0;
  if (tries.proxyAsked >= kMostQuestions) throw Error(ErrorKind::HttpStatus, LoginRefusedMessage(question));
  question.lastUser = current ? current->user : Text();
  const LoginSource::Answer answer = loginSource_->Ask(question);
  ++tries.proxyAsked;
  (void)wire;
  if (answer.outcome == LoginSource::Outcome::kCannotAsk) throw LoginNeeded(question, LoginAsksMessage(question));
  if (answer.outcome == LoginSource::Outcome::kCancelled) throw Error(ErrorKind::HttpStatus, LoginAsksMessage(question));
  {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    proxyLogin_ = answer.login;
    transport_->SetProxyLogin(answer.login.user, answer.login.password);
  }
  tries.given.emplace(question, answer.login);
}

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
  // only the final response's head goes to `onHead`; nor does a question
  // for a login that is answered.
  auto headHandler = [&](const HttpHead& head) -> BodySink* {
    if (IsRedirect(head.status) && !head.location.empty()) return nullptr;
    if (Answerable(head)) return nullptr;
    return onHead ? onHead(head) : nullptr;
  };
  for (int redirects = 0;; ++redirects) {
    // Each hop logs in on its own: a login goes only to its own site.
    LoginTries tries;
    HttpHead head;
    for (;;) {
      head = transport_->Exchange(HttpRequest{method, wire, WithLogin(method, wire, headers), deadline}, headHandler);
      if (!Answerable(head)) break;
      if (head.status == 407) {
        LogInToProxy(head, wire, tries);
      } else {
        LogIn(head, wire, tries);
      }
    }
    if (tries.given && head.status != 401 && head.status != 407) {
      loginSource_->Worked(tries.given->first, tries.given->second);
    }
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
  // A user name and password never go in the address: the site's login
  // goes in its own header.
  std::string wire = WithoutUserInfo(WithoutFragment(RequestBytes(url)));
  if (!IsHttpUrl(wire)) ThrowUnsupported(wire);
  return wire;
}

std::string HttpClient::NextHop(const std::string& wire, const HttpHead& head, int redirectsSoFar) {
  if (!IsRedirect(head.status) || head.location.empty()) return std::string();
  if (redirectsSoFar == kMaxRedirects) {
    throw Error(ErrorKind::HttpStatus, u"Too many redirects: " + Quoted(wire) + u" redirects more than " +
                ToText(kMaxRedirects) + u" times in a row.");
  }
  std::string target = WithoutUserInfo(WithoutFragment(ResolveRedirect(wire, EncodeRequestUrl(head.location))));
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
      batch->Add(id, walks[id].wire, WithLogin(HttpMethod::Head, walks[id].wire, HttpRequestHeaders()));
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
