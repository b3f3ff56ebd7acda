// Directory listings read from arbitrary page text, without the folder's path
// and with one (absolute links below it are rows then, as IIS writes them):
// no read outside the text, every row's link one that the link scanner
// yields from the page, at most one row per "<a" in it, no negative or
// unsure exact size, a date cut to a second or a minute, and the row up
// carrying neither date nor size.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "browser/page/DirectoryListing.h"
#include "browser/page/LinkScanner.h"
#include "fuzz/fuzz_input.h"

using namespace velmora;

namespace {

size_t Anchors(const Text& page) {
  const Text lower = AsciiLower(page);
  size_t count = 0;
  for (size_t at = lower.find(u"<a"); at != Text::npos; at = lower.find(u"<a", at + 1)) ++count;
  return count;
}

void Check(const Text& page, TextView folderPath) {
  const auto rows = ReadDirectoryListing(page, folderPath);
  if (!rows) return;
  const std::vector<Text> links = ExtractLinks(page);
  const std::set<Text> known(links.begin(), links.end());
  VELMORA_FUZZ_CHECK(rows->size() <= Anchors(page));
  for (const ListingRow& row : *rows) {
    VELMORA_FUZZ_CHECK(known.count(row.href) == 1);
    VELMORA_FUZZ_CHECK(!row.size || *row.size >= 0);
    VELMORA_FUZZ_CHECK(row.size || !row.exactSize);
    VELMORA_FUZZ_CHECK(row.timeStep == 1 || row.timeStep == 60);
    VELMORA_FUZZ_CHECK(!row.toParent || (!row.modified && !row.size));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text page = fuzz::DecodeInput(data, size);
  Check(page, TextView());
  Check(page, u"/pub/");
  return 0;
}
