// The attribute scanner and the link extraction on arbitrary page text:
// no read outside the texts, at most one call per occurrence of the name,
// the same steps as the deleting scanner, and ExtractLinks equal to the
// usable values of both passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "browser/page/LinkScanner.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/ReferenceScanner.h"

using namespace velmora;

namespace {

// The reference is quadratic: compare step by step on short pages only.
constexpr size_t kReferenceLimit = 4096;

size_t Occurrences(TextView lower, TextView name) {
  size_t count = 0;
  for (size_t at = lower.find(name); at != TextView::npos; at = lower.find(name, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text page = fuzz::DecodeInput(data, size);
  const Text lower = AsciiLower(page);
  std::vector<Text> usable;
  for (TextView name : {TextView(u"href"), TextView(u"src")}) {
    const size_t occurrences = Occurrences(lower, name);
    ScanState state{page, lower};
    reference::ReferenceScanner reference(page);
    const bool compare = page.size() <= kReferenceLimit;
    size_t calls = 0;
    Text value, expected;
    for (;;) {
      const size_t before = state.pos;
      const bool found = NextAttributeValue(state, name, value);
      VELMORA_FUZZ_CHECK(state.pos <= page.size());
      if (compare) {
        VELMORA_FUZZ_CHECK(reference.Next(name, expected) == found);
        VELMORA_FUZZ_CHECK(value == expected);
        VELMORA_FUZZ_CHECK(page.size() - state.pos == reference.Left());
      }
      if (!found) {
        VELMORA_FUZZ_CHECK(state.pos == before && value.empty());
        break;
      }
      ++calls;
      VELMORA_FUZZ_CHECK(calls <= occurrences);
      VELMORA_FUZZ_CHECK(state.pos >= before + name.size());
      VELMORA_FUZZ_CHECK(value.find(u'\r') == Text::npos && value.find(u'\n') == Text::npos);
      if (IsUsableLink(value)) usable.push_back(value);
    }
  }
  VELMORA_FUZZ_CHECK(ExtractLinks(page) == usable);
  for (const Text& link : usable) {
    VELMORA_FUZZ_CHECK(!link.empty() && link != u"/" && link[0] != u'#');
    // "+" and "'" belong to real names; a quote or a backslash never passes.
    VELMORA_FUZZ_CHECK(link.find_first_of(u"\"\\") == Text::npos);
    // No control character, U+0000 least of all, reaches the host's names.
    VELMORA_FUZZ_CHECK(std::none_of(link.begin(), link.end(), [](char16_t c) { return c < 0x20; }));
  }
  return 0;
}
