// The sizes a listing shows: which entries are sized, and their answers,
// asked for the whole listing at once.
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

Text TVelmoraPlugin::SizeURL(const Text& folder, const Text& name) {
  const Text extension = AsciiLower(ExtractFileExt(name));
  if (extension.empty() || !Contains(options_.sizeExtensions, u" " + extension + u" ")) return Text();
  // The size of the very URL that opening or copying the entry fetches.
  return LinkURL(folder + u"\\" + name);
}

void TVelmoraPlugin::AddSizes(const Text& folder, std::vector<ListedEntry>& entries) {
  std::vector<Text> urls(entries.size());
  std::vector<Text> asked;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].sizeKnown) urls[i] = SizeURL(folder, entries[i].name);
    if (!urls[i].empty()) asked.push_back(urls[i]);
  }
  if (asked.empty()) return;
  SizeQueries sizes(sizeCache_);
  // A failed request is an answer (size 0) already; what is caught here is
  // the rest (running out of memory), which sizes, being extras, never
  // turn into a failed listing.
  try {
    sizes.Ask(*HttpCli, asked, options_.sizesInFlight, SizeWaitLimit());
  } catch (const std::exception&) {
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (urls[i].empty()) continue;
    const SizeAnswer answer = sizes.Answer(urls[i]).value_or(SizeAnswer());
    // An unknown size (-1) keeps its old record: all low bits set, no high ones.
    entries[i].size = answer.size < 0 ? 0xFFFFFFFFu : static_cast<uint64_t>(answer.size);
    // The server's own date of the file, where it told one.
    if (answer.modified) entries[i].time = *answer.modified;
  }
}

}  // namespace velmora
