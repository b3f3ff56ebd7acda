// A page that takes long to arrive, as a user meets it. A host that shows a
// fetch's progress (the Windows file managers) waits for the page with its
// Cancel at hand. One that shows none and waits on its window's thread
// (Double Commander) gets its window back after a moment: the folder lists
// an entry telling how far the page is and one that stops it, and the next
// listing shows the page once it is in. The server holds each page at a
// gate, so what the plugin sees follows from the test's steps alone.
#include <chrono>
#include <thread>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

const U16 kStopLoading = u"[Stop loading]";

// The wait of a host that shows no progress, shortened: the gate holds
// every page far longer.
testing_support::ScopedVariable ShortHostWait() {
  return testing_support::ScopedVariable("VELMORA_TEST_HOST_WAIT_MS", "200");
}

// The sample site's index, held at gate `key` after its text.
std::string SlowIndex(const std::string& key) { return "/slow-page/" + key + "/index.htm"; }

const Entry* LoadingEntry(const Listing& listing) {
  for (const Entry& entry : listing.entries) {
    if (entry.name.rfind(u"[Loading", 0) == 0) return &entry;
  }
  return nullptr;
}

// Lists `path` again and again until its page is in: the first listing that
// shows no loading entry (invalid after a minute of loading entries).
Listing ListedOnceIn(PluginDriver& d, const U16& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    Listing listing = d.List(path);
    if (!LoadingEntry(listing)) return listing;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Listing();
}

void ASlowPageLeavesTheHostFree(PluginDriver& d, const TestServer& s) {
  const auto wait = ShortHostWait();
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("slow-connect");
  const GateOpenedAtEnd gate(s, key);
  const U16 url = s.Http(SlowIndex(key));
  d.ClearRecords();
  if (kHostShowsFetchProgress) {
    // The host's progress window stands while the page is held, and its
    // Cancel ends the fetch: the host stays where it was.
    d.SetProgressAnswer(1);
    const Exec cancelled = ConnectTo(d, url);
    d.SetProgressAnswer(0);
    EXPECT_EQ(cancelled.result, kExecOk);
    EXPECT_FALSE(d.Progresses().empty());
    EXPECT_EQ(s.AnswerEnd(key).rfind("gone", 0), 0u) << s.AnswerEnd(key);
    EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
    return;
  }
  const Exec connect = ConnectTo(d, url);
  // The command answers at once and sends the host to the page's folder.
  EXPECT_EQ(connect.result, kExecSymlink);
  EXPECT_EQ(connect.buffer, kRoot + url);
  const Listing loading = d.List(connect.buffer);
  ASSERT_EQ(loading.entries.size(), 3u) << "the loading entry, the stop entry and [Add to bookmark]";
  const Entry* progress = LoadingEntry(loading);
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->name.back(), u']') << Utf8(progress->name);
  EXPECT_NE(loading.Find(kStopLoading), nullptr);
  EXPECT_NE(loading.Find(kAddBookmark), nullptr);
  // Listed again while it is on its way: no second request, no message.
  EXPECT_NE(LoadingEntry(d.List(connect.buffer)), nullptr);
  const fs::path out = d.ScratchDir();
  EXPECT_EQ(d.GetFile(connect.buffer + u"\\" + progress->name, d.CopyTarget(out, progress->name)), kFileNotSupported);
  EXPECT_EQ(d.GetFile(connect.buffer + u"\\" + kStopLoading, d.CopyTarget(out, kStopLoading)), kFileNotSupported);
  EXPECT_EQ(FilesIn(out), 0u);
  EXPECT_EQ(RequestsSeen(s, "GET " + SlowIndex(key)), 1u);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);

  // Once the page is in, the next listing shows it; a second listing right
  // after it is the same reading, and the page was fetched once.
  ASSERT_TRUE(s.OpenGate(key));
  const Listing in = ListedOnceIn(d, connect.buffer);
  ASSERT_TRUE(in.valid) << "the page never came in";
  EXPECT_NE(in.Find(u"about.htm"), nullptr);
  EXPECT_NE(in.Find(u"docs/guide.html"), nullptr);
  EXPECT_NE(in.Find(d.SavePageEntry()), nullptr);
  EXPECT_EQ(in.Find(kStopLoading), nullptr);
  EXPECT_NE(d.List(connect.buffer).Find(u"about.htm"), nullptr);
  EXPECT_EQ(RequestsSeen(s, "GET " + SlowIndex(key)), 1u);
  EXPECT_EQ(s.AnswerEnd(key).rfind("whole", 0), 0u);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  // The address worked: the next [Connect] offers it.
  d.ClearRecords();
  ConnectTo(d, s.Http("/site/about.htm"));
  ASSERT_FALSE(d.Requests().empty());
  EXPECT_EQ(d.Requests()[0].prefill, url);
}

void TheStopEntryEndsASlowPage(PluginDriver& d, const TestServer& s) {
  if (kHostShowsFetchProgress) GTEST_SKIP() << "this host shows the fetch's progress: its Cancel stops a page";
  const auto wait = ShortHostWait();
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const std::string key = FreshKey("slow-stopped");
  const GateOpenedAtEnd gate(s, key);
  const U16 folder = kRoot + s.Http(SlowIndex(key));
  d.ClearRecords();
  // Typed as a path, as a refresh lists it: the listing itself answers at once.
  ASSERT_NE(LoadingEntry(d.List(folder)), nullptr);
  const Exec stop = d.Execute(folder + u"\\" + kStopLoading);
  EXPECT_EQ(stop.result, kExecSymlink);
  EXPECT_EQ(stop.buffer, folder) << "the host lists the folder again";
  const Listing stopped = d.List(folder);
  EXPECT_EQ(stopped.Names().size(), 2u) << "a page that was not read: its own two entries";
  EXPECT_NE(stopped.Find(d.SavePageEntry()), nullptr);
  EXPECT_NE(stopped.Find(kAddBookmark), nullptr);
  // The plugin hung up: the server's next bytes found no one.
  EXPECT_EQ(s.AnswerEnd(key).rfind("gone", 0), 0u) << s.AnswerEnd(key);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  EXPECT_EQ(RequestsSeen(s, "GET " + SlowIndex(key)), 1u);
}

void ASlowPageThatFailsSaysSoAtItsNextListing(PluginDriver& d, const TestServer& s) {
  if (kHostShowsFetchProgress) GTEST_SKIP() << "this host waits for the page and hears of its failure at once";
  const auto wait = ShortHostWait();
  ASSERT_TRUE(d.Load());
  // Held after 1000 bytes, then cut at 2000 of 400,000.
  const std::string key = FreshKey("slow-failing");
  const GateOpenedAtEnd gate(s, key);
  const std::string cut = "/fault/400000/type=text%2Fhtml&gate=" + key + "&gateat=1000&cut=2000&key=" + key +
                          "/failing.htm";
  const U16 folder = kRoot + s.Http(cut);
  d.ClearRecords();
  ASSERT_NE(LoadingEntry(d.List(folder)), nullptr);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  ASSERT_TRUE(s.OpenGate(key));
  const Listing failed = ListedOnceIn(d, folder);
  ASSERT_TRUE(failed.valid);
  EXPECT_EQ(failed.Names().size(), 2u) << "a page that could not be read: its own two entries";
  ASSERT_EQ(Messages(d).size(), 1u) << MessageTexts(d);
  // Said once: the listings after it show the unread page in silence.
  d.ClearRecords();
  d.List(folder);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
}

void UnloadingEndsASlowPage(PluginDriver& d, const TestServer& s) {
  if (kHostShowsFetchProgress) GTEST_SKIP() << "this host fetches a page on its own thread, and waits for it";
  const auto wait = ShortHostWait();
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("slow-unloaded");
  const GateOpenedAtEnd gate(s, key);
  ASSERT_NE(LoadingEntry(d.List(kRoot + s.Http(SlowIndex(key)))), nullptr);
  // The module's last act is to end the fetch it left running.
  d.Unload();
  EXPECT_EQ(s.AnswerEnd(key).rfind("gone", 0), 0u) << s.AnswerEnd(key);
  ASSERT_TRUE(d.Load());
  EXPECT_TRUE(d.List(kRoot).valid);
}

}  // namespace

void AddSlowPageScenarios(std::vector<Scenario>& table) {
  table.push_back({"ASlowPageLeavesTheHostFree", ASlowPageLeavesTheHostFree});
  table.push_back({"TheStopEntryEndsASlowPage", TheStopEntryEndsASlowPage});
  table.push_back({"ASlowPageThatFailsSaysSoAtItsNextListing", ASlowPageThatFailsSaysSoAtItsNextListing});
  table.push_back({"UnloadingEndsASlowPage", UnloadingEndsASlowPage});
}

}  // namespace velmora::scenarios
