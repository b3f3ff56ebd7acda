// Directory listings read from arbitrary page text: no read outside the
// text, every row's link one that the link scanner yields from the page, at
// most one row per "<a" in it, and no negative or unsure exact size.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text page = fuzz::DecodeInput(data, size);
  const auto rows = ReadDirectoryListing(page);
  if (!rows) return 0;
  const std::vector<Text> links = ExtractLinks(page);
  const std::set<Text> known(links.begin(), links.end());
  VELMORA_FUZZ_CHECK(rows->size() <= Anchors(page));
  for (const ListingRow& row : *rows) {
    VELMORA_FUZZ_CHECK(known.count(row.href) == 1);
    VELMORA_FUZZ_CHECK(!row.size || *row.size >= 0);
    VELMORA_FUZZ_CHECK(row.size || !row.exactSize);
  }
  return 0;
}
