// Downloads one can watch, stop and resume: progress while the body
// arrives, the host's Cancel, bodies cut by the network, sizes past 4 GiB.
#include <chrono>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

// Copies one link of the listed page as a host copies a single file,
// replacing a file of that name (the user agreed).
int CopyOne(PluginDriver& d, const U16& page, const U16& link, const fs::path& target) {
  d.StatusInfo(kRoot + page, 0, 2);
  const int result = d.GetFile(kRoot + page + u"\\" + link, d.HostPath(target), kCopyOverwrite);
  d.StatusInfo(kRoot + page, 1, 2);
  return result;
}

void ProgressWhileTheBodyArrives(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  const std::string link = "/fault/400000/drip=8000,10&key=" + FreshKey("progress") + "/x.bin";
  d.ClearRecords();
  ASSERT_EQ(CopyOne(d, page, U(link), out / "x.bin"), kFileOk);
  EXPECT_TRUE(ReadBytes(out / "x.bin") == FaultFileBytes(400000));
  const std::vector<Progress> reports = d.Progresses();
  ASSERT_GE(reports.size(), 3u) << "reports while the body arrives";
  int last = -1, hundreds = 0;
  for (const Progress& p : reports) {
    EXPECT_EQ(p.source, s.Http(link));
    EXPECT_EQ(p.target, d.HostPath(out / "x.bin"));
    EXPECT_GE(p.percent, last);
    EXPECT_LE(p.percent, 100);
    last = p.percent;
    hundreds += p.percent == 100;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(hundreds, 1);

  // Without a length: 0 while the body arrives, 100 at the end.
  d.ClearRecords();
  const std::string unsized = "/fault/100000/drip=10000,60&length=none&key=" + FreshKey("unsized") + "/y.bin";
  ASSERT_EQ(CopyOne(d, page, U(unsized), out / "y.bin"), kFileOk);
  EXPECT_TRUE(ReadBytes(out / "y.bin") == FaultFileBytes(100000));
  const std::vector<Progress> unsizedReports = d.Progresses();
  ASSERT_GE(unsizedReports.size(), 2u);
  for (size_t i = 0; i + 1 < unsizedReports.size(); ++i) EXPECT_EQ(unsizedReports[i].percent, 0);
  EXPECT_EQ(unsizedReports.back().percent, 100);
}

void CancelStopsTheCopyAndOnlyThatCopy(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  WriteBytes(out / "slow.bin", "old");
  const U16 slow = U("/fault/4000000/drip=16000,10&key=" + FreshKey("cancel") + "/slow.bin");
  d.ClearRecords();
  d.StatusInfo(kRoot + page, 0, 3);
  d.SetProgressAnswer(1);  // the user presses Cancel in the copy dialog
  // Stopped at the first report, not finished: one report, the old file
  // untouched.
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + slow, d.HostPath(out / "s")), kFileUserAbort);
  d.SetProgressAnswer(0);
  EXPECT_EQ(ReadBytes(out / "slow.bin"), "old") << "an old file stays as it was";
  EXPECT_EQ(FilesIn(out), 1u) << "no temporary file stays behind";
  EXPECT_EQ(d.Progresses().size(), 1u);
  // The rest of that copy answers at once, without a request.
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\files/readme.txt", d.HostPath(out / "r")), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "readme.txt"));
  EXPECT_EQ(d.Progresses().size(), 1u);
  d.StatusInfo(kRoot + page, 1, 3);
  EXPECT_TRUE(d.Requests().empty()) << "a cancel shows no message";

  // The next copy works again: a single copy, and one with no status calls.
  EXPECT_EQ(CopyOne(d, page, u"files/readme.txt", out / "readme.txt"), kFileOk);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  // A cancelled single copy does not reach the next one either, nor does a
  // cancel at the very last report.
  d.SetProgressAnswer(1);
  EXPECT_EQ(CopyOne(d, page, u"files/archive.zip", out / "archive.zip"), kFileUserAbort);
  EXPECT_FALSE(fs::exists(out / "archive.zip"));
  d.SetProgressAnswer(0);
  EXPECT_EQ(CopyOne(d, page, u"files/archive.zip", out / "archive.zip"), kFileOk);
  EXPECT_EQ(ReadBytes(out / "archive.zip"), ReadBytes(SiteDir() / "files" / "archive.zip"));
  // A copy on the host's worker thread ends with its own status call.
  d.SetProgressAnswer(1);
  d.StatusInfo(kRoot + page, 0, 19);
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\style.css", d.HostPath(out / "c")), kFileUserAbort);
  d.StatusInfo(kRoot + page, 1, 19);
  d.SetProgressAnswer(0);
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\style.css", d.HostPath(out / "c")), kFileOk);
}

void CancelledConnectDownloadIsNotOpened(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  ConnectTo(d, s.Http("/fault/2000000/drip=16000,10&key=" + FreshKey("connect") + "/big.bin"));
  d.SetProgressAnswer(1);
  EXPECT_TRUE(d.List(kRoot).valid);
  d.SetProgressAnswer(0);
  EXPECT_TRUE(d.ShellOpens().empty());
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_FALSE(fs::exists(d.ModuleDir() / "big.bin"));
  // The next download is opened as usual.
  ConnectTo(d, s.Http("/site/files/readme.txt"));
  EXPECT_TRUE(d.List(kRoot).valid);
  EXPECT_EQ(d.ShellOpens().size(), 1u);
}

struct Cut {
  const char* name;
  std::string faults;  // options of the server's fault file
  int version;         // the version the file ends with
};

void ResumesBodiesCutByTheNetwork(PluginDriver& d, const TestServer& s) {
  const StallLimit stallLimit(2);
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  const size_t n = 3000000;
  const std::vector<Cut> cuts = {
      {"closed early", "cut=1200000", 0},
      {"reset", "cut=1500000&how=reset", 0},
      {"stalled", "cut=700000&how=stall&stall=8000", 0},
      {"cut twice", "cut=1000000&cuts=2", 0},
      {"cut three times", "cut=1000&cuts=3", 0},
      {"range ignored", "cut=1000000&range=ignore", 0},
      {"file changed", "cut=1000000&etag=change", 1},
      {"weak ETag", "cut=1000000&etag=weak", 0},
      {"no validator", "cut=1000000&etag=none", 0},
      {"cut before the body", "cut=0&how=reset", 0},
      // A body without a length takes it from the part that resumes it.
      {"chunked, cut before its last chunk", "cut=1200000&length=chunked", 0},
      {"no length, cut", "cut=1200000&length=none", 0},
  };
  for (const Cut& cut : cuts) {
    WriteBytes(out / "f.bin", "old");
    const U16 link = U("/fault/" + std::to_string(n) + "/" + cut.faults + "&key=" + FreshKey("resume") + "/f.bin");
    d.ClearRecords();
    EXPECT_EQ(CopyOne(d, page, link, out / "f.bin"), kFileOk) << cut.name;
    EXPECT_TRUE(ReadBytes(out / "f.bin") == FaultFileBytes(n, cut.version)) << cut.name;
    EXPECT_TRUE(Messages(d).empty()) << cut.name;
    EXPECT_EQ(FilesIn(out), 1u) << cut.name;
    ASSERT_FALSE(d.Progresses().empty());
    EXPECT_EQ(d.Progresses().back().percent, 100) << cut.name;
  }
}

void CallsFromInsideADownloadsProgressAreServed(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const fs::path out = d.ScratchDir();
  // While a large file arrives, the user refreshes the other panel (a page
  // the plugin fetches) and opens a link there: the host makes those calls
  // from inside its progress callback, on the same thread.
  const U16 guide = s.Http("/site/docs/guide.html");
  Listing other;
  Exec opened;
  d.DuringNextProgress([&] {
    other = d.List(kRoot + guide);
    opened = d.Execute(kRoot + guide + u"\\chapter1.htm");
  });
  const U16 big = U("/fault/3000000/drip=65536,5&key=" + FreshKey("nested") + "/big.bin");
  EXPECT_EQ(CopyOne(d, index, big, out / "big.bin"), kFileOk);
  EXPECT_TRUE(ReadBytes(out / "big.bin") == FaultFileBytes(3000000)) << "the first call ends unharmed";
  EXPECT_TRUE(other.valid);
  EXPECT_TRUE(InOrder(other.Names(), {u"chapter1.htm"}));
  EXPECT_EQ(opened.result, kExecSymlink);
  EXPECT_EQ(opened.buffer, kRoot + s.Http("/site/docs/chapter1.htm"));
  EXPECT_TRUE(Messages(d).empty());
  // And the plugin goes on serving.
  EXPECT_EQ(CopyOne(d, index, u"files/readme.txt", out / "readme.txt"), kFileOk);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
}

void AWrongCompleteLengthFailsTheCopy(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  WriteBytes(out / "w.bin", "old");
  d.ClearRecords();
  // The part that resumes the body claims another length than the first answer.
  const U16 link = U("/fault/3000000/cut=1000000&rangetotal=3000005&key=" + FreshKey("total") + "/w.bin");
  EXPECT_EQ(CopyOne(d, page, link, out / "w.bin"), kFileReadError);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("wrong part"), std::string::npos) << Utf8(Messages(d)[0].text);
  EXPECT_EQ(ReadBytes(out / "w.bin"), "old");
  EXPECT_EQ(FilesIn(out), 1u);
}

void ResumeGivesUpAfterThreeTries(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  WriteBytes(out / "g.bin", "old");
  d.ClearRecords();
  const U16 link = U("/fault/500000/cut=100000&cuts=4&key=" + FreshKey("giveup") + "/g.bin");
  EXPECT_EQ(CopyOne(d, page, link, out / "g.bin"), kFileReadError);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(ReadBytes(out / "g.bin"), "old");
  EXPECT_EQ(FilesIn(out), 1u);
  // The fifth try would have been whole: only four were made.
  d.ClearRecords();
  EXPECT_EQ(CopyOne(d, page, link, out / "g.bin"), kFileOk);
  EXPECT_TRUE(ReadBytes(out / "g.bin") == FaultFileBytes(500000));
}

// A server that takes the request and never answers: the copy ends at the
// stall limit with a message, it does not wait for the server.
void HeadThatNeverComesEndsAtTheStallLimit(PluginDriver& d, const TestServer& s) {
  const StallLimit stallLimit(2);
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  d.ClearRecords();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(CopyOne(d, page, U("/sized/1000/delay=30000/silent.bin"), out / "silent.bin"), kFileReadError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "ended by the limit";
  EXPECT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(FilesIn(out), 0u);
}

void SizesPastFourGiB(PluginDriver& d, const TestServer& s) {
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.bin\r\n");
  ASSERT_TRUE(d.Load());
  const Listing page = Visit(d, s.Http("/site/sizes.htm"));
  const auto sizeOf = [&](const char16_t* name) {
    const Entry* entry = page.Find(name);
    return entry ? entry->size : uint64_t{12345};
  };
  EXPECT_EQ(sizeOf(u"/length/5368709120?five.bin"), uint64_t{5} << 30);
  EXPECT_EQ(sizeOf(u"/length/3221225472?three.bin"), uint64_t{3} << 30);
  EXPECT_EQ(sizeOf(u"/length/4294967296?four.bin"), uint64_t{4} << 30);
  EXPECT_EQ(sizeOf(u"/length/100?small.bin"), 100u);
  // An unknown size keeps its old record; an unreachable one gives 0.
  EXPECT_EQ(sizeOf(u"/no-length?unknown.bin"), 0xFFFFFFFFu);
  EXPECT_EQ(sizeOf(u"http://127.0.0.1:9/unreachable.bin"), 0u);
}

}  // namespace

void AddTransferScenarios(std::vector<Scenario>& table) {
  table.push_back({"ProgressWhileTheBodyArrives", ProgressWhileTheBodyArrives});
  table.push_back({"CancelStopsTheCopyAndOnlyThatCopy", CancelStopsTheCopyAndOnlyThatCopy});
  table.push_back({"CancelledConnectDownloadIsNotOpened", CancelledConnectDownloadIsNotOpened});
  table.push_back({"ResumesBodiesCutByTheNetwork", ResumesBodiesCutByTheNetwork});
  table.push_back({"CallsFromInsideADownloadsProgressAreServed", CallsFromInsideADownloadsProgressAreServed});
  table.push_back({"AWrongCompleteLengthFailsTheCopy", AWrongCompleteLengthFailsTheCopy});
  table.push_back({"ResumeGivesUpAfterThreeTries", ResumeGivesUpAfterThreeTries});
  table.push_back({"HeadThatNeverComesEndsAtTheStallLimit", HeadThatNeverComesEndsAtTheStallLimit});
  table.push_back({"SizesPastFourGiB", SizesPastFourGiB});
}

}  // namespace velmora::scenarios
