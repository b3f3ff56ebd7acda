// Local file names for arbitrary URLs: every result is one file name that
// Windows stores as a plain file in the target folder, no longer than a
// name can be.
#include <cstddef>
#include <cstdint>

#include "browser/url/NameLength.h"
#include "browser/url/UrlHelpers.h"
#include "fuzz/fuzz_input.h"

using namespace velmora;

namespace {

bool EqualsIgnoringAsciiCase(TextView a, TextView lowerB) {
  return a.size() == lowerB.size() && AsciiLower(a) == lowerB;
}

bool IsDeviceName(TextView name) {
  TextView stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (TextView device : {u"con", u"prn", u"aux", u"nul"}) {
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  }
  for (TextView device : {u"com", u"lpt"}) {
    for (char16_t digit : TextView(u"123456789\u00B9\u00B2\u00B3")) {
      if (EqualsIgnoringAsciiCase(stem, Text(device) + digit)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text url = fuzz::DecodeInput(data, size);
  const Text name = LocalFileNameForURL(url);
  VELMORA_FUZZ_CHECK(!name.empty() && name != u"." && name != u"..");
  for (char16_t c : name) {
    VELMORA_FUZZ_CHECK(c >= 0x20 && TextView(u"\\/:*?\"<>|").find(c) == TextView::npos);
  }
  VELMORA_FUZZ_CHECK(name.back() != u'.' && name.back() != u' ');
  VELMORA_FUZZ_CHECK(!IsDeviceName(name));
  VELMORA_FUZZ_CHECK(NameLength(name, kLocalNameLimit) <= kLocalNameLimit.most);
  // A safe name, taken as a URL, names itself, unless it still holds what a
  // URL reads differently: a percent escape (decoded once more) or a "#"
  // (the start of a fragment).
  if (name.find_first_of(u"%#") == Text::npos) VELMORA_FUZZ_CHECK(LocalFileNameForURL(name) == name);
  return 0;
}
