// The dates of a server listing that printed them by the server's wall
// clock, moved to UTC by the server's offset: remembered per server while
// the plugin is loaded, so the folders below it and its next listings ask
// nothing; learnt once from the server's Last-Modified of one of its files.
#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

#include "browser/folders/VelmoraPlugin.h"
#include "browser/http/HttpDate.h"
#include "browser/url/RequestUrl.h"
#include "frame/StallLimit.h"

namespace velmora {

namespace {

bool OnWallClock(const EntryRow& row) { return row.localTimeStep > 0; }

uint64_t TicksOf(FileTime time) { return (uint64_t{time.high} << 32) | time.low; }

// The oldest file is the one least likely to have changed between its row
// and the server's answer for it.
const ClockSample* Oldest(const std::vector<ClockSample>& samples) {
  const ClockSample* oldest = nullptr;
  for (const ClockSample& sample : samples) {
    if (!oldest || TicksOf(sample.shown) < TicksOf(oldest->shown)) oldest = &sample;
  }
  return oldest;
}

const EntryRow* OldestFile(const std::vector<EntryRow>& rows) {
  const EntryRow* oldest = nullptr;
  for (const EntryRow& row : rows) {
    if (row.kind != EntryKind::kLink || !OnWallClock(row)) continue;
    if (!oldest || TicksOf(row.listed.time) < TicksOf(oldest->listed.time)) oldest = &row;
  }
  return oldest;
}

// What the server's answer for a file teaches of its clock; nothing where
// the file changed since its row was printed (its date fits no offset):
// the next listing asks again.
std::optional<ServerClocks::Known> Taught(const HttpHead& head, const ClockSample& row) {
  std::optional<FileTime> modified;
  if (head.status >= 200 && head.status < 300 && !head.lastModified.empty()) {
    modified = ParseHttpDate(head.lastModified);
  }
  if (!modified) return ServerClocks::Known{};  // HEAD refused, or no date: nothing to learn from
  ClockSample sample = row;
  sample.lastModified = *modified;
  if (const std::optional<int64_t> offset = OffsetOfSample(sample)) return ServerClocks::Known{offset};
  return std::nullopt;
}

}  // namespace

TVelmoraPlugin::ClockQuestion TVelmoraPlugin::AskServerClock(const std::vector<EntryRow>& rows, const Text& base,
                                                             const std::string& encoding) {
  ClockQuestion clock;
  if (std::none_of(rows.begin(), rows.end(), OnWallClock)) return clock;
  clock.server = SiteOf(HttpCli->RequestBytes(base));
  if (clock.server.empty() || serverClocks_.Find(clock.server)) return clock;
  // The size requests' answers will tell it: no request of its own.
  if (std::any_of(rows.begin(), rows.end(), [&](const EntryRow& row) { return IsSized(row); })) return clock;
  const EntryRow* file = OldestFile(rows);
  if (!file) return clock;
  const Text url = LearnRequestBytes({UrlOf(*file, LinkResolver(base)), base, file->link, encoding});
  if (SiteOf(HttpCli->RequestBytes(url)) != clock.server) return clock;
  clock.sample = {file->listed.time, file->localTimeStep, FileTime()};
  // Bounded as the size requests are. On a thread of its own, where no
  // question is asked of the user: a login the page needed goes with it.
  const auto ask = [this, url]() -> std::optional<HttpHead> {
    const HostLogins::NoQuestionsHere noQuestions;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(StallSeconds());
    return HttpCli->HeadAll({url}, 1, deadline).front();
  };
  try {
    clock.answer = std::async(std::launch::async, ask);
  } catch (const std::system_error&) {
    // No thread to be had: the dates stay as printed this time.
  }
  return clock;
}

void TVelmoraPlugin::AddServerDates(std::vector<EntryRow>& rows, const std::vector<ClockSample>& samples,
                                    ClockQuestion& clock) {
  if (clock.server.empty() || std::none_of(rows.begin(), rows.end(), OnWallClock)) return;
  std::optional<ServerClocks::Known> known = serverClocks_.Find(clock.server);
  if (!known && clock.answer.valid()) {
    std::optional<HttpHead> head;
    // What fails here leaves the dates as printed, and the next listing asks again.
    try {
      head = clock.answer.get();
    } catch (const std::exception&) {
    }
    if (head) known = Taught(*head, clock.sample);
  } else if (!known) {
    if (const ClockSample* sample = Oldest(samples)) {
      if (const std::optional<int64_t> offset = OffsetOfSample(*sample)) known = ServerClocks::Known{offset};
    }
  }
  if (!known) return;
  serverClocks_.Remember(clock.server, *known);
  if (!known->offset) return;  // the dates stay as printed, read as UTC
  for (EntryRow& row : rows) {
    if (!OnWallClock(row)) continue;
    row.listed.time = MovedToUtc(row.listed.time, *known->offset);
    row.localTimeStep = 0;
  }
}

}  // namespace velmora
