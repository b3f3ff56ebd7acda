// The sizes a listing shows: which entries are sized, and their answers,
// asked for the whole listing at once.
#include <chrono>
#include <exception>
#include <vector>

#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"
#include "frame/StallLimit.h"

namespace velmora {

namespace {

// A listing waits for its sizes no longer than a receive may take.
std::chrono::milliseconds SizeWaitLimit() { return std::chrono::seconds(StallSeconds()); }

}  // namespace

Text TVelmoraPlugin::SizeURL(const Text& FileName) {
  if (FileName == Strings->Get(kTextConnect)) return Text();
  const Text extension = AsciiLower(ExtractFileExt(FileName));
  if (extension.empty() || !Contains(GetSizeExtensions, u" " + extension + u" ")) return Text();
  // The size of the very URL that opening or copying the entry fetches.
  return LinkURL(u"\\" + CurrentPath + u"\\" + FileName);
}

void TVelmoraPlugin::AskSizes() {
  Sizes->NewListing();
  std::vector<Text> urls;
  for (const Text& name : FileList.Items()) {
    Text url = SizeURL(name);
    if (!url.empty()) urls.push_back(std::move(url));
  }
  // A failed request is an answer (size 0) already; what is caught here is
  // the rest (running out of memory), which sizes, being extras, never
  // turn into a failed listing.
  try {
    Sizes->Ask(*HttpCli, urls, SizeQueriesInFlight, SizeWaitLimit());
  } catch (const std::exception&) {
    // Whatever was not answered is asked one at a time by its record.
  }
}

SizeAnswer TVelmoraPlugin::EntrySize(const Text& sizeUrl) {
  if (auto answer = Sizes->Answer(sizeUrl)) return *answer;
  try {
    Sizes->Ask(*HttpCli, {sizeUrl}, 1, SizeWaitLimit());
  } catch (const std::exception&) {
    return SizeAnswer();  // as any failed size query: 0
  }
  return Sizes->Answer(sizeUrl).value_or(SizeAnswer());
}

}  // namespace velmora
