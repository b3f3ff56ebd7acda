#include "browser/http/SizeQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/http/HttpDate.h"
#include "frame/Error.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the fake server answers per wire URL; a missing URL fails.
struct FakeSite {
  std::map<std::string, HttpHead> answers;
  std::vector<std::string> asked;
  size_t inFlight = 0, mostInFlight = 0;
  // What a batch reports as its multiplexed width once it has answered.
  size_t multiplexedWidth = 0;

  HttpHead Answer(const std::string& url) {
    asked.push_back(url);
    const auto found = answers.find(url);
    if (found == answers.end()) throw Error(u"no answer for " + FromUtf8(url));
    return found->second;
  }
};

// Ends the requests in flight newest first, so answers come back out of
// the order they were asked in.
class FakeBatch : public HttpHeadBatch {
 public:
  explicit FakeBatch(FakeSite& site) : site_(site) {}
  void Add(size_t id, const std::string& url, const HttpRequestHeaders& headers) override {
    (void)headers;
    pending_.emplace_back(id, url);
    site_.mostInFlight = std::max(site_.mostInFlight, ++site_.inFlight);
  }
  size_t MultiplexedWidth() const override { return answered_ ? site_.multiplexedWidth : 0; }
  std::vector<Done> Wait() override {
    if (pending_.empty()) return {};
    answered_ = true;
    const auto [id, url] = pending_.back();
    pending_.pop_back();
    --site_.inFlight;
    Done done;
    done.id = id;
    try {
      done.head = site_.Answer(url);
      done.answered = true;
    } catch (const Error& error) {
      done.failure = error.Message();
    }
    return {done};
  }

 private:
  FakeSite& site_;
  std::vector<std::pair<size_t, std::string>> pending_;
  bool answered_ = false;
};

class FakeTransport : public HttpTransport {
 public:
  FakeTransport(FakeSite& site, bool batches) : site_(site), batches_(batches) {}
  using HttpTransport::Exchange;
  HttpHead Exchange(const HttpRequest& request, const std::function<BodySink*(const HttpHead&)>&) override {
    return site_.Answer(request.url);
  }
  std::unique_ptr<HttpHeadBatch> NewHeadBatch(size_t, Clock::time_point) override {
    return batches_ ? std::make_unique<FakeBatch>(site_) : nullptr;
  }

 private:
  FakeSite& site_;
  bool batches_;
};

HttpHead Sized(int64_t length, Text lastModified = Text()) {
  HttpHead head;
  head.status = 200;
  head.contentLength = length;
  head.lastModified = std::move(lastModified);
  return head;
}

HttpHead Redirect(int status, Text location) {
  HttpHead head;
  head.status = status;
  head.location = std::move(location);
  return head;
}

FakeSite ExampleSite() {
  FakeSite site;
  site.answers["http://a.test/1.zip"] = Sized(1000);
  site.answers["http://a.test/2.zip"] = Sized(-1);
  site.answers["http://a.test/moved.zip"] = Redirect(302, u"/3.zip");
  site.answers["http://a.test/3.zip"] = Sized(3000, u"Sun, 06 Nov 1994 08:49:37 GMT");
  site.answers["http://a.test/refused.zip"] = Sized(0);
  site.answers["http://a.test/refused.zip"].status = 405;
  site.answers["http://a.test/big.zip"] = Sized(int64_t{5} << 30);
  // loop0 takes six redirects to reach loop6, loop1 five.
  for (int i = 0; i <= 5; ++i) {
    site.answers["http://a.test/loop" + std::to_string(i)] =
        Redirect(301, u"/loop" + ToText(i + 1));
  }
  site.answers["http://a.test/loop6"] = Sized(600);
  site.answers["http://a.test/away.zip"] = Redirect(302, u"ftp://a.test/x.zip");
  return site;
}

// What asking for a URL must give: the final answer's head, or nothing.
struct Expected {
  const char16_t* url;
  bool answered;
  int status = 0;
  int64_t length = 0;
  const char16_t* lastModified = u"";
};

const Expected kExpected[] = {
    {u"http://a.test/1.zip", true, 200, 1000},
    {u"http://a.test/2.zip", true, 200, -1},  // no length
    {u"http://a.test/moved.zip", true, 200, 3000, u"Sun, 06 Nov 1994 08:49:37 GMT"},  // the redirect followed
    {u"http://a.test/missing.zip", false},  // the request failed
    {u"http://a.test/refused.zip", true, 405, 0},  // an error status is still an answer
    {u"http://a.test/big.zip", true, 200, int64_t{5} << 30},
    {u"http://a.test/loop0", false},  // six redirects in a row
    {u"http://a.test/loop1", true, 200, 600},  // five are followed
    {u"http://a.test/away.zip", false},  // a redirect to another scheme
    {u"mailto:x@a.test", false},  // never asked
    {u"http://a.test/1.zip", true, 200, 1000},  // the same URL twice, asked twice
};

// Every request the URLs above cost, redirects included, in sorted order.
const std::vector<std::string> kRequestsSorted = {
    "http://a.test/1.zip",     "http://a.test/1.zip",   "http://a.test/2.zip",       "http://a.test/3.zip",
    "http://a.test/away.zip",  "http://a.test/big.zip", "http://a.test/loop0",       "http://a.test/loop1",
    "http://a.test/loop1",     "http://a.test/loop2",   "http://a.test/loop2",       "http://a.test/loop3",
    "http://a.test/loop3",     "http://a.test/loop4",   "http://a.test/loop4",       "http://a.test/loop5",
    "http://a.test/loop5",     "http://a.test/loop6",   "http://a.test/missing.zip", "http://a.test/moved.zip",
    "http://a.test/refused.zip",
};

std::vector<Text> ExpectedUrls() {
  std::vector<Text> urls;
  for (const Expected& e : kExpected) urls.push_back(e.url);
  return urls;
}

void ExpectAnswer(const std::optional<HttpHead>& answer, const Expected& e, const std::string& context) {
  const std::string where = context + " " + ToUtf8(e.url);
  ASSERT_EQ(answer.has_value(), e.answered) << where;
  if (!answer) return;
  EXPECT_EQ(answer->status, e.status) << where;
  EXPECT_EQ(answer->contentLength, e.length) << where;
  EXPECT_EQ(answer->lastModified, Text(e.lastModified)) << where;
}

std::vector<std::string> Sorted(std::vector<std::string> requests) {
  std::sort(requests.begin(), requests.end());
  return requests;
}

TEST(HeadAllTest, HeadAsksOneAtATime) {
  FakeSite site = ExampleSite();
  HttpClient client(std::make_unique<FakeTransport>(site, false));
  for (const Expected& e : kExpected) {
    if (e.answered) {
      ExpectAnswer(client.Head(e.url), e, "Head");
    } else {
      EXPECT_THROW(client.Head(e.url), Error) << ToUtf8(e.url);
    }
  }
  EXPECT_EQ(Sorted(site.asked), kRequestsSorted);
}

TEST(HeadAllTest, AnswersAsHeadDoesWithTheGivenNumberInFlight) {
  for (const size_t most : {size_t{1}, size_t{3}, size_t{8}}) {
    const std::string context = std::to_string(most) + " in flight:";
    FakeSite site = ExampleSite();
    HttpClient client(std::make_unique<FakeTransport>(site, true));
    const auto answers = client.HeadAll(ExpectedUrls(), most, Clock::now() + 10s);
    ASSERT_EQ(answers.size(), std::size(kExpected));
    for (size_t i = 0; i < answers.size(); ++i) ExpectAnswer(answers[i], kExpected[i], context);
    EXPECT_EQ(site.mostInFlight, most) << context << " the batch is kept full";
    EXPECT_EQ(Sorted(site.asked), kRequestsSorted) << context << " the same requests, in any order";
  }
}

TEST(HeadAllTest, AMultiplexingBatchIsKeptFullToItsWidth) {
  // 60 files; the batch says after its first answer that its connection
  // carries 25 at once (HTTP/2): the client goes past the 8 it was given.
  FakeSite site;
  std::vector<Text> urls;
  for (int i = 0; i < 60; ++i) {
    const std::string url = "http://a.test/" + std::to_string(i) + ".zip";
    site.answers[url] = Sized(i);
    urls.push_back(FromUtf8(url));
  }
  site.multiplexedWidth = 25;
  HttpClient client(std::make_unique<FakeTransport>(site, true));
  const auto answers = client.HeadAll(urls, 8, Clock::now() + 10s);
  ASSERT_EQ(answers.size(), 60u);
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].has_value()) << i;
    EXPECT_EQ(answers[i]->contentLength, static_cast<int64_t>(i));
  }
  EXPECT_EQ(site.mostInFlight, 25u);
  EXPECT_EQ(site.asked.size(), 60u) << "each asked once";
}

TEST(HeadAllTest, WithoutABatchAsksOneAtATime) {
  FakeSite site = ExampleSite();
  HttpClient client(std::make_unique<FakeTransport>(site, false));
  const auto answers = client.HeadAll(ExpectedUrls(), 8, Clock::now() + 10s);
  ASSERT_EQ(answers.size(), std::size(kExpected));
  for (size_t i = 0; i < answers.size(); ++i) ExpectAnswer(answers[i], kExpected[i], "no batch:");
  EXPECT_EQ(Sorted(site.asked), kRequestsSorted);
}

TEST(HeadAllTest, StartsNothingPastTheDeadline) {
  FakeSite site = ExampleSite();
  HttpClient client(std::make_unique<FakeTransport>(site, true));
  const auto answers = client.HeadAll(ExpectedUrls(), 8, Clock::now() - 1s);
  EXPECT_TRUE(site.asked.empty());
  for (const auto& answer : answers) EXPECT_FALSE(answer.has_value());
}

TEST(SizeCacheTest, RemembersForTenMinutesAndDropsTheOldestBeyondItsBound) {
  Clock::time_point now{};
  SizeCache cache([&now] { return now; });
  cache.Remember(u"http://a.test/1.zip", SizeAnswer{1000, std::nullopt});
  now += 9min;
  ASSERT_TRUE(cache.Find(u"http://a.test/1.zip").has_value());
  EXPECT_EQ(cache.Find(u"http://a.test/1.zip")->size, 1000);
  EXPECT_FALSE(cache.Find(u"http://a.test/other.zip").has_value());
  now += 1min;
  EXPECT_FALSE(cache.Find(u"http://a.test/1.zip").has_value()) << "ten minutes on, it is asked again";

  for (size_t i = 0; i < SizeCache::kMostEntries + 10; ++i) {
    cache.Remember(u"http://a.test/" + ToText(static_cast<int64_t>(i)), SizeAnswer{static_cast<int64_t>(i), std::nullopt});
  }
  EXPECT_EQ(cache.Count(), SizeCache::kMostEntries);
  EXPECT_FALSE(cache.Find(u"http://a.test/0").has_value());
  EXPECT_TRUE(cache.Find(u"http://a.test/" + ToText(static_cast<int64_t>(SizeCache::kMostEntries + 9))).has_value());
}

TEST(SizeQueriesTest, AsksOnlyWhatIsNotRememberedAndAsksFailuresAgain) {
  FakeSite site = ExampleSite();
  HttpClient client(std::make_unique<FakeTransport>(site, true));
  Clock::time_point now{};
  SizeCache cache([&now] { return now; });
  const std::vector<Text> urls = {u"http://a.test/1.zip", u"http://a.test/moved.zip", u"http://a.test/missing.zip",
                                  u"http://a.test/1.zip"};
  SizeQueries sizes(cache);
  sizes.Ask(client, urls, 8, 10s);
  EXPECT_EQ(site.asked.size(), 4u) << "each URL once, the redirect as two requests";
  ASSERT_TRUE(sizes.Answer(u"http://a.test/1.zip").has_value());
  EXPECT_EQ(sizes.Answer(u"http://a.test/1.zip")->size, 1000);
  ASSERT_TRUE(sizes.Answer(u"http://a.test/moved.zip").has_value());
  EXPECT_EQ(sizes.Answer(u"http://a.test/moved.zip")->size, 3000);
  EXPECT_TRUE(sizes.Answer(u"http://a.test/moved.zip")->modified.has_value());
  EXPECT_EQ(sizes.Answer(u"http://a.test/missing.zip"), SizeAnswer()) << "a failure counts as 0";
  EXPECT_FALSE(sizes.Answer(u"http://a.test/2.zip").has_value()) << "not asked";

  site.asked.clear();
  SizeQueries again(cache);
  again.Ask(client, urls, 8, 10s);
  EXPECT_EQ(site.asked, std::vector<std::string>{"http://a.test/missing.zip"});

  now += 11min;
  site.asked.clear();
  SizeQueries later(cache);
  later.Ask(client, urls, 8, 10s);
  EXPECT_EQ(site.asked.size(), 4u) << "nothing is remembered for longer than ten minutes";
}

// 1994-11-06 08:49:37 UTC in 100 ns units since 1601.
constexpr uint64_t kRfcExample = 124285853770000000ull;

TEST(HttpDateTest, ReadsTheThreeFormsAsUtcAndRefusesTheRest) {
  struct Case {
    const char16_t* text;
    std::optional<uint64_t> ticks;
  };
  const Case cases[] = {
      {u"Sun, 06 Nov 1994 08:49:37 GMT", kRfcExample},
      {u"Sunday, 06-Nov-94 08:49:37 GMT", kRfcExample},
      {u"Sun Nov  6 08:49:37 1994", kRfcExample},
      {u"sun, 06 NOV 1994 08:49:37 gmt", kRfcExample},
      {u"Mon, 01 Jan 1601 00:00:00 GMT", 0},
      {u"Thu, 01 Jan 1970 00:00:00 GMT", 116444736000000000ull},
      {u"Tue, 29 Feb 2000 23:59:59 GMT", 125963423990000000ull},
      {u"Wed, 29 Feb 2001 12:00:00 GMT", std::nullopt},
      {u"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {u"Sun, 06 Nov 1994", std::nullopt},
      {u"06 Nov 1994 08:49:37 GMT <script>", std::nullopt},
      {u"", std::nullopt},
      {u"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {u"Sun, 06 Nov 1500 08:49:37 GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto time = ParseHttpDate(c.text);
    ASSERT_EQ(time.has_value(), c.ticks.has_value()) << ToUtf8(c.text);
    if (time) {
      EXPECT_EQ((uint64_t{time->high} << 32) | time->low, *c.ticks) << ToUtf8(c.text);
    }
  }
}

}  // namespace
}  // namespace velmora
