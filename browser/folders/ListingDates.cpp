// The dates of a server listing that printed them by the server's wall
// clock, moved to UTC by the server's offset: remembered per server while
// the plugin is loaded, so the folders below it and its next listings ask
// nothing; learnt once from the server's Last-Modified of one of its files.
#include <algorithm>
#include <chrono>
#include <exception>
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

EntryRow* OldestFile(std::vector<EntryRow>& rows) {
  EntryRow* oldest = nullptr;
  for (EntryRow& row : rows) {
    if (row.kind != EntryKind::kLink || !OnWallClock(row)) continue;
    if (!oldest || TicksOf(row.listed.time) < TicksOf(oldest->listed.time)) oldest = &row;
  }
  return oldest;
}

}  // namespace

void TVelmoraPlugin::AddServerDates(std::vector<EntryRow>& rows, const Text& base, const std::string& encoding,
                                    const std::vector<ClockSample>& samples, bool sizesAsked) {
  if (std::none_of(rows.begin(), rows.end(), OnWallClock)) return;
  const std::string server = SiteOf(HttpCli->RequestBytes(base));
  if (server.empty()) return;
  std::optional<ServerClocks::Known> known = serverClocks_.Find(server);
  if (!known && sizesAsked) {
    // The size requests' answers tell it: no request of its own.
    if (const ClockSample* sample = Oldest(samples)) {
      if (const std::optional<int64_t> offset = OffsetOfSample(*sample)) known = ServerClocks::Known{offset};
    }
  } else if (!known) {
    EntryRow* file = OldestFile(rows);
    const Text url = file ? LearnRequestBytes({file->url, base, file->link, encoding}) : Text();
    if (file && SiteOf(HttpCli->RequestBytes(url)) == server) {
      std::vector<std::optional<HttpHead>> answers;
      // Bounded as the size requests are; what fails here leaves the dates
      // as printed, and the next listing asks again.
      try {
        answers = HttpCli->HeadAll({url}, 1, std::chrono::steady_clock::now() + std::chrono::seconds(StallSeconds()));
      } catch (const std::exception&) {
      }
      if (!answers.empty() && answers[0]) {
        const HttpHead& head = *answers[0];
        std::optional<FileTime> modified;
        if (head.status >= 200 && head.status < 300 && !head.lastModified.empty()) {
          modified = ParseHttpDate(head.lastModified);
        }
        if (!modified) {
          known = ServerClocks::Known{};  // HEAD refused, or no date: nothing to learn from
        } else if (const std::optional<int64_t> offset =
                       OffsetOfSample({file->listed.time, file->localTimeStep, *modified})) {
          known = ServerClocks::Known{offset};
          file->listed.time = *modified;  // its own date, to the second
          file->localTimeStep = 0;
        }
        // A date that fits no offset: the file changed since its row was
        // printed. Nothing is learnt; the next listing asks again.
      }
    }
  }
  if (known) serverClocks_.Remember(server, *known);
  if (!known || !known->offset) return;  // the dates stay as printed, read as UTC
  for (EntryRow& row : rows) {
    if (!OnWallClock(row)) continue;
    row.listed.time = MovedToUtc(row.listed.time, *known->offset);
    row.localTimeStep = 0;
  }
}

}  // namespace velmora
