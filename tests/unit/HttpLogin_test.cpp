// The HTTP client logging in: a server that asks (401) gets the login the
// user gives, again after a refusal, at most three times; a cancel or three
// refusals end the request with one readable failure; a login known goes
// with the first request of its folders and never to another site; a
// proxy that asks (407) gets its own; where nobody can be asked, the
// question comes back to the caller.
#include "browser/http/HttpClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/ErrorText.h"
#include "tests/support/ScriptedTransport.h"

namespace velmora {
namespace {

using testing_support::ErrorOf;
using testing_support::ScriptedResponse;
using testing_support::ScriptedWeb;
using testing_support::SentRequest;

// alice:wonder land, as base64 (worked out apart from the code under test).
const char kAliceBasic[] = "Basic YWxpY2U6d29uZGVyIGxhbmQ=";

ScriptedResponse Challenge(const std::string& header, int status = 401) {
  ScriptedResponse r = ScriptedResponse::Status(status, "who are you?");
  (status == 407 ? r.head.proxyAuthenticate : r.head.wwwAuthenticate) = FromUtf8(header);
  return r;
}

// Answers from a script, recording each question.
class ScriptedUser : public LoginSource {
 public:
  Answer Ask(const Question& question) override {
    questions.push_back(question);
    if (answers.empty()) return Answer{Outcome::kCancelled, {}};
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Worked(const Question& question, const Login& login) override {
    worked.emplace_back(question, login);
  }
  void Gives(Text user, Text password) { answers.push_back({Outcome::kGiven, {std::move(user), std::move(password)}}); }

  std::deque<Answer> answers;
  std::vector<Question> questions;
  std::vector<std::pair<Question, Login>> worked;
};

class NullSink : public BodySink {
 public:
  void Write(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

class HttpLoginTest : public ::testing::Test {
 protected:
  HttpLoginTest() {
    client.SetLoginSource(&user);
    // /private/ of files.test asks for alice's login; everything else is open.
    web.GuardWith([](const SentRequest& request, const ScriptedWeb::ProxyLogin&) -> std::optional<ScriptedResponse> {
      if (request.url.rfind("http://files.test/private/", 0) != 0) return std::nullopt;
      if (request.Header("Authorization") == kAliceBasic) return std::nullopt;
      return Challenge("Basic realm=\"Files\"");
    });
    web.Answer("http://files.test/private/a.txt", ScriptedResponse::Status(200, "a"));
    web.Answer("http://files.test/private/sub/b.txt", ScriptedResponse::Status(200, "b"));
    web.Answer("http://files.test/private/away", ScriptedResponse::Redirect(302, u"http://other.test/echo"));
    web.Answer("http://other.test/echo", ScriptedResponse::Status(200, "elsewhere"));
  }

  std::string Get(TextView url) {
    NullSink sink;
    heads = 0;
    client.Get(url, [&](const HttpHead& head) {
      ++heads;
      lastStatus = head.status;
      return &sink;
    });
    return sink.text;
  }

  ScriptedWeb web;
  HttpClient client{web.NewTransport()};
  ScriptedUser user;
  int heads = 0;
  int lastStatus = 0;
};

TEST_F(HttpLoginTest, TheUsersLoginAnswersTheServerAndThenGoesWithTheFirstRequest) {
  user.Gives(u"alice", u"wonder land");
  EXPECT_EQ(Get(u"http://files.test/private/a.txt"), "a");
  EXPECT_EQ(heads, 1) << "the question's answer is not handed over";
  EXPECT_EQ(lastStatus, 200);
  ASSERT_EQ(user.questions.size(), 1u);
  EXPECT_EQ(user.questions[0].server, u"files.test");
  EXPECT_EQ(user.questions[0].realm, u"Files");
  EXPECT_FALSE(user.questions[0].refused);
  ASSERT_EQ(user.worked.size(), 1u);
  EXPECT_EQ(user.worked[0].second.user, u"alice");
  ASSERT_EQ(web.Sent().size(), 2u);
  EXPECT_EQ(web.Sent()[0].Header("Authorization"), "<none>");
  // The folder and the ones below it: the login from the start, no 401.
  web.ClearSent();
  EXPECT_EQ(Get(u"http://files.test/private/sub/b.txt"), "b");
  ASSERT_EQ(web.Sent().size(), 1u);
  EXPECT_EQ(web.Sent()[0].Header("Authorization"), kAliceBasic);
  EXPECT_EQ(user.questions.size(), 1u);
  // Size queries too.
  web.ClearSent();
  const auto sizes = client.HeadAll({u"http://files.test/private/a.txt"}, 1, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_EQ(sizes.size(), 1u);
  ASSERT_TRUE(sizes[0].has_value());
  EXPECT_EQ(sizes[0]->status, 200);
  EXPECT_EQ(web.Sent()[0].Header("Authorization"), kAliceBasic);
}

TEST_F(HttpLoginTest, AWrongLoginIsAskedAgainWithTheNameGivenBefore) {
  user.Gives(u"alice", u"wrong");
  user.Gives(u"alice", u"wonder land");
  EXPECT_EQ(Get(u"http://files.test/private/a.txt"), "a");
  ASSERT_EQ(user.questions.size(), 2u);
  EXPECT_TRUE(user.questions[1].refused);
  EXPECT_EQ(user.questions[1].lastUser, u"alice");
  ASSERT_EQ(user.worked.size(), 1u);
  EXPECT_EQ(user.worked[0].second.password, u"wonder land") << "only the login that worked";
}

TEST_F(HttpLoginTest, ACancelOrThreeRefusalsEndTheRequestWithOneReadableFailure) {
  EXPECT_EQ(ErrorOf([&] { Get(u"http://files.test/private/a.txt"); }),
            u"The server at files.test asks for a user name and password; none was given.");
  EXPECT_EQ(user.questions.size(), 1u);
  user.questions.clear();
  for (int i = 0; i < 4; ++i) user.Gives(u"alice", u"wrong");
  web.ClearSent();
  EXPECT_EQ(ErrorOf([&] { Get(u"http://files.test/private/a.txt"); }),
            u"The server at files.test refused the user name or password.");
  EXPECT_EQ(user.questions.size(), 3u);
  EXPECT_EQ(web.Sent().size(), 4u) << "the first request and one with each login";
}

TEST_F(HttpLoginTest, ALoginNeverGoesToAnotherSite) {
  user.Gives(u"alice", u"wonder land");
  EXPECT_EQ(Get(u"http://files.test/private/away"), "elsewhere");
  const std::vector<SentRequest> sent = web.Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].Header("Authorization"), kAliceBasic);
  EXPECT_EQ(sent[2].url, "http://other.test/echo");
  EXPECT_EQ(sent[2].Header("Authorization"), "<none>");
  // Nor to another port or scheme of the same host.
  web.Answer("https://files.test/private/a.txt", ScriptedResponse::Status(200, "tls"));
  web.Answer("http://files.test:8080/private/a.txt", ScriptedResponse::Status(200, "port"));
  web.ClearSent();
  Get(u"https://files.test/private/a.txt");
  Get(u"http://files.test:8080/private/a.txt");
  for (const SentRequest& request : web.Sent()) EXPECT_EQ(request.Header("Authorization"), "<none>") << request.url;
}

TEST_F(HttpLoginTest, ATypedLoginAnswersWithoutAQuestionAndNeverGoesInTheAddress) {
  client.OfferLogin("http://files.test/", Login{u"alice", u"wonder land"});
  EXPECT_EQ(Get(u"http://alice:wonder%20land@files.test/private/a.txt"), "a");
  EXPECT_TRUE(user.questions.empty());
  for (const SentRequest& request : web.Sent()) {
    EXPECT_EQ(request.url.find("alice"), std::string::npos) << request.url;
  }
}

TEST_F(HttpLoginTest, WhereNobodyCanBeAskedTheQuestionComesBackToTheCaller) {
  user.answers.push_back({LoginSource::Outcome::kCannotAsk, {}});
  try {
    Get(u"http://files.test/private/a.txt");
    FAIL() << "no login, no page";
  } catch (const LoginNeeded& needed) {
    EXPECT_EQ(needed.Question().realm, u"Files");
    client.OfferLogin(needed.Question(), Login{u"alice", u"wonder land"});
  }
  user.questions.clear();
  EXPECT_EQ(Get(u"http://files.test/private/a.txt"), "a");
  EXPECT_TRUE(user.questions.empty());
}

TEST_F(HttpLoginTest, DigestKeepsTheServersNonceAndCountsItsUses) {
  web.GuardWith([](const SentRequest& request, const ScriptedWeb::ProxyLogin&) -> std::optional<ScriptedResponse> {
    if (request.Header("Authorization").rfind("Digest ", 0) == 0) return std::nullopt;
    return Challenge("Digest realm=\"D\", nonce=\"n0\", qop=\"auth\", opaque=\"o\"");
  });
  user.Gives(u"bob", u"s3cret");
  Get(u"http://files.test/private/a.txt");
  Get(u"http://files.test/private/sub/b.txt");
  const std::vector<SentRequest> sent = web.Sent();
  ASSERT_EQ(sent.size(), 3u);
  const std::string second = sent[1].Header("Authorization"), third = sent[2].Header("Authorization");
  EXPECT_NE(second.find("nonce=\"n0\""), std::string::npos) << second;
  EXPECT_NE(second.find("nc=00000001"), std::string::npos) << second;
  EXPECT_NE(third.find("nc=00000002"), std::string::npos) << third;
  EXPECT_NE(third.find("uri=\"/private/sub/b.txt\""), std::string::npos) << third;
  EXPECT_EQ(user.questions.size(), 1u);
}

TEST_F(HttpLoginTest, AStaleNonceIsTakenWithoutAQuestion) {
  int challenges = 0;
  web.GuardWith([&](const SentRequest& request, const ScriptedWeb::ProxyLogin&) -> std::optional<ScriptedResponse> {
    const std::string sent = request.Header("Authorization");
    if (sent.find("nonce=\"fresh\"") != std::string::npos) return std::nullopt;
    ++challenges;
    return Challenge(sent.rfind("Digest", 0) == 0 ? "Digest realm=\"D\", nonce=\"fresh\", stale=true"
                                                  : "Digest realm=\"D\", nonce=\"old\"");
  });
  user.Gives(u"bob", u"s3cret");
  EXPECT_EQ(Get(u"http://files.test/private/a.txt"), "a");
  EXPECT_EQ(challenges, 2);
  EXPECT_EQ(user.questions.size(), 1u) << "the stale nonce asked nothing";
}

TEST_F(HttpLoginTest, AProxyThatAsksGetsTheTransportItsLogin) {
  web.GuardWith([](const SentRequest&, const ScriptedWeb::ProxyLogin& proxy) -> std::optional<ScriptedResponse> {
    if (proxy.user == u"carol" && proxy.password == u"proxy-pass") return std::nullopt;
    return Challenge("Basic realm=\"Proxy\"", 407);
  });
  web.Answer("http://open.test/x", ScriptedResponse::Status(200, "through"));
  user.Gives(u"carol", u"nope");
  user.Gives(u"carol", u"proxy-pass");
  EXPECT_EQ(Get(u"http://open.test/x"), "through");
  ASSERT_EQ(user.questions.size(), 2u);
  EXPECT_TRUE(user.questions[0].proxy);
  EXPECT_EQ(user.questions[0].realm, u"Proxy");
  EXPECT_TRUE(user.questions[1].refused);
  // Kept for what follows.
  web.ClearSent();
  EXPECT_EQ(Get(u"http://open.test/x"), "through");
  EXPECT_EQ(web.Sent().size(), 1u);
}

TEST_F(HttpLoginTest, WithoutASourceAChallengeIsAnAnswerLikeAnyOther) {
  HttpClient plain{web.NewTransport()};
  NullSink sink;
  const HttpHead head = plain.Get(u"http://files.test/private/a.txt", [&](const HttpHead&) { return &sink; });
  EXPECT_EQ(head.status, 401);
  EXPECT_EQ(sink.text, "who are you?");
}

}  // namespace
}  // namespace velmora
