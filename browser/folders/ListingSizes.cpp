// The sizes a listing shows: which entries are sized, and their answers,
// asked for the whole listing at once; then its dates (ListingDates.cpp).
#include <chrono>
#include <exception>
#include <vector>

#include "browser/folders/VelmoraPlugin.h"
#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "frame/StallLimit.h"

namespace velmora {

namespace {

// A listing waits for its sizes no longer than a stall may last.
std::chrono::milliseconds SizeWaitLimit() { return std::chrono::seconds(StallSeconds()); }

}  // namespace

bool TVelmoraPlugin::IsSized(const EntryRow& row) const {
  if (row.kind != EntryKind::kLink || row.listed.sizeKnown) return false;
  const Text extension = AsciiLower(ExtractFileExt(row.listed.name));
  return !extension.empty() && Contains(options_.sizeExtensions, u" " + extension + u" ");
}

void TVelmoraPlugin::AddSizes(std::vector<EntryRow>& rows, const Text& base, const std::string& encoding,
                              ClockQuestion& clock) {
  const LinkResolver page(base);
  std::vector<Text> urls;  // of the sized rows, in order
  std::vector<Text> asked;
  for (const EntryRow& row : rows) {
    if (!IsSized(row)) continue;
    // The size of the very URL that opening or copying the entry fetches.
    urls.push_back(UrlOf(row, page));
    asked.push_back(LearnRequestBytes({urls.back(), base, row.link, encoding}));
  }
  // Rows dated by the server's wall clock next to its answer for them.
  std::vector<ClockSample> samples;
  if (asked.empty()) {
    AddServerDates(rows, samples, clock);
    return;
  }
  SizeQueries sizes(sizeCache_);
  // A failed request is an answer (size 0) already; what is caught here is
  // the rest (running out of memory), which sizes, being extras, never
  // turn into a failed listing.
  try {
    sizes.Ask(*HttpCli, asked, options_.sizesInFlight, SizeWaitLimit());
  } catch (const std::exception&) {
  }
  size_t sized = 0;
  for (EntryRow& row : rows) {
    if (!IsSized(row)) continue;
    const SizeAnswer answer = sizes.Answer(urls[sized++]).value_or(SizeAnswer());
    // An unknown size (-1) keeps its old record: all low bits set, no high ones.
    row.listed.size = answer.size < 0 ? 0xFFFFFFFFu : static_cast<uint64_t>(answer.size);
    // The server's own date of the file, where it told one.
    if (answer.modified) {
      if (row.localTimeStep > 0) samples.push_back({row.listed.time, row.localTimeStep, *answer.modified});
      row.listed.time = *answer.modified;
      row.datedByServer = true;
      row.localTimeStep = 0;
    }
  }
  AddServerDates(rows, samples, clock);
}

}  // namespace velmora
