// The host's threads at once, as a file manager that copies in the
// background runs them: a listing while a download runs on another thread,
// two downloads side by side, and a cancel that stops only its own copy. A
// download held half way by the server (until the test lets it go) shows
// that the other calls never waited for it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHeldSize = 2000000;
// Longer than any healthy start of a download on a busy machine; reached
// only when the download never reports.
constexpr std::chrono::seconds kStartLimit{60};

// Raised once by one thread, waited for by another, never for longer than
// a limit.
class Signal {
 public:
  void Raise() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// A download on a thread of its own, as a host's worker runs one copy. Its
// end raises `ended`, when given.
class BackgroundCopy {
 public:
  BackgroundCopy(PluginDriver& d, const U16& page, const U16& link, const fs::path& into,
                 std::shared_ptr<Signal> ended = nullptr)
      : thread_([&d, page, link, into, ended, this] {
          d.StatusInfo(kRoot + page, 0, 19);
          result_ = d.GetFile(kRoot + page + u"\\" + link, d.CopyTarget(into, link));
          d.StatusInfo(kRoot + page, 1, 19);
          done_ = true;
          if (ended) ended->Raise();
        }) {}
  ~BackgroundCopy() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_; }
  int Wait() {
    thread_.join();
    return result_;
  }

 private:
  std::atomic<bool> done_{false};
  int result_ = -1;
  std::thread thread_;
};

// Starts a download of `link` and answers once its body has begun to arrive
// (its first progress report), so that what follows runs while it is under
// way. A download that ends first, or never reports, fails the scenario
// instead of being waited for.
::testing::AssertionResult StartedAndUnderWay(PluginDriver& d, std::unique_ptr<BackgroundCopy>& copy, const U16& page,
                                              const U16& link, const fs::path& into) {
  // The first report and the end raise the same signal.
  auto underWay = std::make_shared<Signal>();
  d.DuringNextProgress([underWay] { underWay->Raise(); });
  copy = std::make_unique<BackgroundCopy>(d, page, link, into, underWay);
  if (!underWay->WaitFor(kStartLimit)) {
    return ::testing::AssertionFailure() << "no progress report in " << kStartLimit.count() << " s";
  }
  if (copy->Done()) return ::testing::AssertionFailure() << "the download ended before it was under way: " << copy->Wait();
  return ::testing::AssertionSuccess();
}

// A file the server holds half way until gate <gate> is opened.
U16 HeldFile(const std::string& gate, const std::string& name) {
  return U("/fault/" + std::to_string(kHeldSize) + "/gate=" + gate + "&key=" + FreshKey(name) + "/" + name);
}

// Lets the held file go, by a request of the test's own.
void OpenGate(const TestServer& s, const std::string& gate) {
  EXPECT_TRUE(s.OpenGate(gate)) << "the server did not open gate " << gate;
}

void AListingRunsWhileADownloadDoes(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  const std::string gate = FreshKey("listing-gate");
  std::unique_ptr<BackgroundCopy> copy;
  const GateOpenedAtEnd opener(s, gate);
  ASSERT_TRUE(StartedAndUnderWay(d, copy, index, HeldFile(gate, "held.bin"), out));
  // The other panel lists a page, fetched now, while the download waits.
  const Listing other = d.List(kRoot + s.Http("/site/docs/guide.html"));
  EXPECT_TRUE(other.valid);
  EXPECT_TRUE(InOrder(other.Names(), {u"chapter1.htm"}));
  EXPECT_FALSE(copy->Done()) << "the listing waited for the download";
  OpenGate(s, gate);
  EXPECT_EQ(copy->Wait(), kFileOk);
  EXPECT_TRUE(ReadBytes(out / "held.bin") == FaultFileBytes(kHeldSize));
}

void TwoDownloadsRunAtOnce(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  const std::string gate = FreshKey("twin-gate");
  std::unique_ptr<BackgroundCopy> held;
  const GateOpenedAtEnd opener(s, gate);
  ASSERT_TRUE(StartedAndUnderWay(d, held, index, HeldFile(gate, "first.bin"), out));
  // A second download, whole while the first one is held.
  const U16 second = U("/fault/3000000/key=" + FreshKey("second") + "/second.bin");
  BackgroundCopy other(d, index, second, out);
  EXPECT_EQ(other.Wait(), kFileOk);
  EXPECT_FALSE(held->Done());
  OpenGate(s, gate);
  EXPECT_EQ(held->Wait(), kFileOk);
  EXPECT_TRUE(ReadBytes(out / "first.bin") == FaultFileBytes(kHeldSize));
  EXPECT_TRUE(ReadBytes(out / "second.bin") == FaultFileBytes(3000000));
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
}

void ACancelStopsOnlyItsOwnCopy(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  const std::string gate = FreshKey("cancel-gate");
  std::unique_ptr<BackgroundCopy> held;
  const GateOpenedAtEnd opener(s, gate);
  ASSERT_TRUE(StartedAndUnderWay(d, held, index, HeldFile(gate, "kept.bin"), out));
  // Another copy operation on this thread, cancelled at its first report.
  const U16 cancelled = U("/fault/3000000/drip=65536,5&key=" + FreshKey("stopped") + "/stopped.bin");
  d.SetProgressAnswer(1);
  d.StatusInfo(kRoot + index, 0, 19);
  EXPECT_EQ(d.GetFile(kRoot + index + u"\\" + cancelled, d.CopyTarget(out, cancelled)), kFileUserAbort);
  d.StatusInfo(kRoot + index, 1, 19);
  d.SetProgressAnswer(0);
  EXPECT_FALSE(fs::exists(out / "stopped.bin"));
  OpenGate(s, gate);
  EXPECT_EQ(held->Wait(), kFileOk) << "the other copy is whole";
  EXPECT_TRUE(ReadBytes(out / "kept.bin") == FaultFileBytes(kHeldSize));
}

// Two copies at once whose answers name the same file: both held by the
// server half way until both are under way, then let go together. Each ends
// with its own file; neither replaces the other's.
void TwoCopiesOfOneAnswerNameKeepBothFiles(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  const std::string gate = FreshKey("race-gate");
  constexpr size_t kOtherSize = kHeldSize + 1000;
  const U16 first = U("/fault/" + std::to_string(kHeldSize) + "/gate=" + gate + "&name=race.bin&key=" +
                      FreshKey("race-a") + "/a.bin");
  const U16 second = U("/fault/" + std::to_string(kOtherSize) + "/gate=" + gate + "&name=race.bin&key=" +
                       FreshKey("race-b") + "/b.bin");
  std::unique_ptr<BackgroundCopy> a;
  std::unique_ptr<BackgroundCopy> b;
  const GateOpenedAtEnd opener(s, gate);
  ASSERT_TRUE(StartedAndUnderWay(d, a, index, first, out));
  ASSERT_TRUE(StartedAndUnderWay(d, b, index, second, out));
  EXPECT_FALSE(a->Done());
  OpenGate(s, gate);
  EXPECT_EQ(a->Wait(), kFileOk);
  EXPECT_EQ(b->Wait(), kFileOk);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  ASSERT_TRUE(fs::exists(out / "race.bin"));
  ASSERT_TRUE(fs::exists(out / "race (1).bin"));
  // Which one came first is the threads' affair; each body is whole in one.
  const std::string one = ReadBytes(out / "race.bin");
  const std::string other = ReadBytes(out / "race (1).bin");
  const bool aFirst = one.size() == kHeldSize;
  EXPECT_TRUE(one == FaultFileBytes(aFirst ? kHeldSize : kOtherSize));
  EXPECT_TRUE(other == FaultFileBytes(aFirst ? kOtherSize : kHeldSize));
  EXPECT_EQ(FilesIn(out), 2u) << "no temporary file stays behind";
}

}  // namespace

void AddThreadScenarios(std::vector<Scenario>& table) {
  table.push_back({"AListingRunsWhileADownloadDoes", AListingRunsWhileADownloadDoes});
  table.push_back({"TwoDownloadsRunAtOnce", TwoDownloadsRunAtOnce});
  table.push_back({"ACancelStopsOnlyItsOwnCopy", ACancelStopsOnlyItsOwnCopy});
  table.push_back({"TwoCopiesOfOneAnswerNameKeepBothFiles", TwoCopiesOfOneAnswerNameKeepBothFiles});
}

}  // namespace velmora::scenarios
