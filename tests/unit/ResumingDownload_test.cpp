#include "browser/http/ResumingDownload.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/Error.h"
#include "tests/support/ScriptedTransport.h"

namespace velmora {
namespace {

using testing_support::ScriptedResponse;
using testing_support::ScriptedWeb;

// One scripted answer: a head, a body, and where the network cuts it.
struct Answer {
  int status = 200;
  std::string body;
  int64_t length = -2;  // -2: the body's size
  Text etag{}, lastModified{}, contentRange{};
  std::optional<size_t> cutAfter{};

  ScriptedResponse Response() const {
    ScriptedResponse r = ScriptedResponse::Status(status, body);
    r.head.contentLength = length;
    r.head.etag = etag;
    r.head.lastModified = lastModified;
    r.head.contentRange = contentRange;
    r.cutAfter = cutAfter;
    return r;
  }
};

class MemoryFile : public WritableFile {
 public:
  MemoryFile(std::string* committed, int* live, const std::optional<ErrorKind>* failing)
      : committed_(committed), live_(live), failing_(failing) {
    ++*live_;
  }
  ~MemoryFile() override { --*live_; }
  void Append(const char* data, size_t size) override {
    if (*failing_) throw Error(**failing_, u"Cannot write file \"x\".");
    bytes_.append(data, size);
  }
  void SetModifiedTime(const FileTime&) override {}
  void Commit() override { *committed_ = bytes_; }
  bool CommitWithoutReplacing(const Text&) override {
    Commit();
    return true;
  }

 private:
  std::string bytes_;
  std::string* committed_;
  int* live_;
  const std::optional<ErrorKind>* failing_;
};

class ResumingDownloadTest : public ::testing::Test {
 protected:
  // The answers of the file's URL, in turn.
  void Script(const std::vector<Answer>& answers) {
    web.Reset();
    for (const Answer& a : answers) web.ThenAnswer(kUrl, a.Response());
  }
  size_t SentCount() const { return web.Sent().size(); }
  std::string SentHeader(size_t i, const std::string& name) const { return web.Sent().at(i).Header(name); }

  // Runs one download; the committed bytes, or nullopt when it threw.
  std::optional<std::string> Download(Text* message = nullptr) {
    const Text url = FromUtf8(kUrl);
    // Every reading of the clock is 100 ms after the one before: each new
    // percentage is due a report, whatever this machine's speed.
    TransferProgress progress(
        [this](int32_t p) {
          reports.push_back(p);
          return cancelAt >= 0 && p >= cancelAt ? 1 : 0;
        },
        [this] { return nowMs += 100; });
    ResumingDownload download(*client, url, [this](const HttpHead* answer) -> std::unique_ptr<WritableFile> {
      if (namedByAnswer && answer == nullptr) return nullptr;
      if (answer != nullptr) namingStatuses.push_back(answer->status);
      ++filesMade;
      return std::make_unique<MemoryFile>(&committed, &liveFiles, &failingWrites);
    }, progress);
    try {
      download.Run();
      download.Commit();
      return committed;
    } catch (const Error& e) {
      if (message) *message = e.Message();
      kind = e.Kind();
      return std::nullopt;
    }
  }

  static constexpr char kUrl[] = "http://example.test/file.bin";
  ScriptedWeb web;
  std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>(web.NewTransport());
  std::string committed;
  int liveFiles = 0, filesMade = 0;
  bool namedByAnswer = false;       // the file is made once the answer is in
  std::vector<int> namingStatuses;  // the answers that made a file
  std::vector<int32_t> reports;
  int64_t nowMs = 0;                       // the progress clock, in milliseconds
  int32_t cancelAt = -1;                   // the "user" cancels at this percentage
  std::optional<ErrorKind> failingWrites;  // the file refuses bytes with this kind
  std::optional<ErrorKind> kind;           // of the error the download ended with
};

const std::string kBody = "0123456789abcdefghij";

TEST_F(ResumingDownloadTest, ResumesACutBodyWithRangeAndIfRange) {
  Script({
      {200, kBody, -2, u"\"v1\"", u"Mon, 01 Jan 2024 00:00:00 GMT", u"", 7},
      {206, kBody.substr(7), -2, u"\"v1\"", u"", u"bytes 7-19/20", 5},
      {206, kBody.substr(12), -2, u"\"v1\"", u"", u"bytes 12-19/20", std::nullopt},
  });
  EXPECT_EQ(Download(), kBody);
  ASSERT_EQ(SentCount(), 3u);
  EXPECT_TRUE(web.Sent()[0].headers.empty());
  EXPECT_EQ(SentHeader(1, "Range"), "bytes=7-");
  EXPECT_EQ(SentHeader(1, "If-Range"), "\"v1\"");
  EXPECT_EQ(SentHeader(2, "Range"), "bytes=12-");
  EXPECT_EQ(filesMade, 1);
  EXPECT_EQ(liveFiles, 0);
}

TEST_F(ResumingDownloadTest, IfRangeFallsBackToLastModifiedForWeakOrMissingETags) {
  for (const Text& etag : {Text(u"W/\"weak\""), Text()}) {
    web.ClearSent();
    Script({
        {200, kBody, -2, etag, u"Mon, 01 Jan 2024 00:00:00 GMT", u"", 4},
        {206, kBody.substr(4), -2, u"", u"", u"bytes 4-19/20", std::nullopt},
    });
    EXPECT_EQ(Download(), kBody);
    ASSERT_EQ(SentCount(), 2u);
    EXPECT_EQ(SentHeader(1, "If-Range"), "Mon, 01 Jan 2024 00:00:00 GMT");
  }
}

TEST_F(ResumingDownloadTest, WithoutValidatorOrOnA200TheBodyStartsAgain) {
  // No validator: the whole body again, no Range.
  Script({{200, kBody, -2, u"", u"", u"", 9}, {200, kBody}});
  EXPECT_EQ(Download(), kBody);
  EXPECT_EQ(SentHeader(1, "Range"), "<none>");
  EXPECT_EQ(filesMade, 2) << "a restarted body goes to a fresh file";
  // A server that ignores the range (or holds a changed file) answers 200.
  web.ClearSent();
  const std::string changed = "ZYXWVUTSRQPONMLKJIHGFEDCBA";
  Script({{200, kBody, -2, u"\"v1\"", u"", u"", 9}, {200, changed, -2, u"\"v2\""}});
  EXPECT_EQ(Download(), changed);
  EXPECT_EQ(SentHeader(1, "Range"), "bytes=9-");
  EXPECT_EQ(liveFiles, 0);
}

// A file the answer names is made once that answer is in: never for an
// error status, once for a resumed body, again for a restarted one.
TEST_F(ResumingDownloadTest, AFileNamedByTheAnswerIsMadeWhenItArrives) {
  namedByAnswer = true;
  Script({{404, "not found"}});
  EXPECT_EQ(Download(), std::nullopt);
  EXPECT_EQ(filesMade, 0);

  Script({{200, kBody, -2, u"\"v1\"", u"", u"", 7}, {206, kBody.substr(7), -2, u"\"v1\"", u"", u"bytes 7-19/20"}});
  EXPECT_EQ(Download(), kBody);
  EXPECT_EQ(namingStatuses, std::vector<int>{200}) << "the resumed part goes on in the same file";

  namingStatuses.clear();
  Script({{200, kBody, -2, u"", u"", u"", 9}, {200, kBody}});
  EXPECT_EQ(Download(), kBody);
  EXPECT_EQ(namingStatuses, (std::vector<int>{200, 200})) << "a restarted body goes to a fresh file";
  EXPECT_EQ(liveFiles, 0);
}

TEST_F(ResumingDownloadTest, GivesUpAfterThreeResumes) {
  Script({{200, kBody, -2, u"", u"", u"", 3}, {200, kBody, -2, u"", u"", u"", 3}, {200, kBody, -2, u"", u"", u"", 3},
          {200, kBody, -2, u"", u"", u"", 3}, {200, kBody}});
  Text message;
  EXPECT_EQ(Download(&message), std::nullopt);
  EXPECT_EQ(message, u"The connection to http://example.test/file.bin was reset.");
  EXPECT_EQ(SentCount(), 4u);
  EXPECT_EQ(committed, "");
  EXPECT_EQ(liveFiles, 0);
}

TEST_F(ResumingDownloadTest, WrongOrRefusedResumesFail) {
  const std::vector<Answer> wrong = {
      {206, kBody.substr(5), -2, u"\"v1\"", u"", u"bytes 5-19/20"},    // not where it stopped
      {206, kBody.substr(7), -2, u"\"v1\"", u"", u"bytes 7-29/30"},    // another length
      {206, kBody.substr(7), -2, u"\"v1\"", u"", u""},                 // no range at all
      {416, "", -2, u"\"v1\""},
      {204, "", -2},
      {404, "not found"},
  };
  for (const Answer& answer : wrong) {
    web.ClearSent();
    Script({{200, kBody, -2, u"\"v1\"", u"", u"", 7}, answer});
    EXPECT_EQ(Download(), std::nullopt) << answer.status << " " << ToUtf8(answer.contentRange);
    EXPECT_EQ(SentCount(), 2u);
    EXPECT_EQ(committed, "");
  }
}

TEST_F(ResumingDownloadTest, ErrorStatusesAndRefusedConnectionsAreNotRetried) {
  Script({{404, "not found"}});
  Text message;
  EXPECT_EQ(Download(&message), std::nullopt);
  EXPECT_NE(message.find(u"404"), Text::npos);
  EXPECT_EQ(SentCount(), 1u);
  web.ClearSent();
  web.Fail(kUrl);
  EXPECT_EQ(Download(&message), std::nullopt);  // no head at all
  EXPECT_EQ(SentCount(), 1u);
}

// Only the network's failures are worth asking again: the file's, the
// user's and the server's own answers end the download as they are.
TEST_F(ResumingDownloadTest, OnlyABodyTheNetworkCutOffIsResumed) {
  const Answer cut = {200, kBody, -2, u"\"v1\"", u"", u"", 7};
  const Answer rest = {206, kBody.substr(7), -2, u"\"v1\"", u"", u"bytes 7-19/20"};

  failingWrites = ErrorKind::Io;
  Script({cut, rest});
  EXPECT_EQ(Download(), std::nullopt);
  EXPECT_EQ(kind, ErrorKind::Io) << "a full disk ends the download";
  EXPECT_EQ(SentCount(), 1u);
  failingWrites.reset();

  cancelAt = 30;
  Script({{200, kBody}, rest});
  EXPECT_EQ(Download(), std::nullopt);
  EXPECT_EQ(kind, ErrorKind::Cancelled) << "a cancel is the user's choice";
  EXPECT_EQ(SentCount(), 1u);
  cancelAt = -1;

  Script({cut, {206, kBody.substr(5), -2, u"\"v1\"", u"", u"bytes 5-19/20"}});
  EXPECT_EQ(Download(), std::nullopt);
  EXPECT_EQ(kind, ErrorKind::HttpStatus) << "the wrong part is the server's answer";

  Script({{404, "not found"}});
  EXPECT_EQ(Download(), std::nullopt);
  EXPECT_EQ(kind, ErrorKind::HttpStatus);
  EXPECT_EQ(committed, "");
  EXPECT_EQ(liveFiles, 0);
}

TEST_F(ResumingDownloadTest, ABodyShorterThanAnnouncedIsResumedAsACut) {
  // The connection closed early and the transport did not notice.
  Script({
      {200, kBody.substr(0, 12), 20, u"\"v1\""},
      {206, kBody.substr(12), -2, u"\"v1\"", u"", u"bytes 12-19/20"},
  });
  EXPECT_EQ(Download(), kBody);
  ASSERT_EQ(SentCount(), 2u);
  EXPECT_EQ(SentHeader(1, "Range"), "bytes=12-");
  // Still short at the last try: the failure says how far it got.
  std::vector<Answer> shortAnswers(ResumingDownload::kMostResumes + 1, Answer{200, "abc", 20});
  Script(shortAnswers);
  Text message;
  EXPECT_EQ(Download(&message), std::nullopt);
  EXPECT_EQ(kind, ErrorKind::Network);
  EXPECT_EQ(message, u"The download of http://example.test/file.bin ended after 3 of 20 bytes.");
}

TEST_F(ResumingDownloadTest, ProgressCountsTheWholeBodyAcrossResumes) {
  // Cut after 5 bytes, resumed and cut again after 5 more, then completed.
  Script({
      {200, kBody, -2, u"\"v1\"", u"", u"", 5},
      {206, kBody.substr(5), -2, u"\"v1\"", u"", u"bytes 5-19/20", 5},
      {206, kBody.substr(10), -2, u"\"v1\"", u"", u"bytes 10-19/20"},
  });
  EXPECT_EQ(Download(), kBody);
  ASSERT_EQ(SentCount(), 3u);
  EXPECT_EQ(reports, (std::vector<int32_t>{25, 50, 100})) << "percent of the whole body, never of one part";
}

TEST(ContentRangeTest, ReadsFirstByteAndCompleteLength) {
  int64_t first = 0, length = 0;
  EXPECT_TRUE(ParseContentRange(u"bytes 7-19/20", first, length));
  EXPECT_EQ(first, 7);
  EXPECT_EQ(length, 20);
  EXPECT_TRUE(ParseContentRange(u"bytes 5368709119-5368709119/5368709120", first, length));
  EXPECT_EQ(first, 5368709119);
  EXPECT_TRUE(ParseContentRange(u"bytes 0-9/*", first, length));
  EXPECT_EQ(length, -1);
  for (const char16_t* bad : {u"bytes */20", u"bytes 9-7/20", u"bytes 7-20/20", u"items 0-1/2", u"bytes 1-2/3x",
                          u"bytes -1-2/3", u"bytes 1-/3", u""}) {
    EXPECT_FALSE(ParseContentRange(bad, first, length)) << ToUtf8(bad);
  }
}

}  // namespace
}  // namespace velmora
