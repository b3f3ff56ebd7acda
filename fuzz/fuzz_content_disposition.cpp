// Content-Disposition values as any server could send them: parsing never
// fails, and every name that comes out of SafeDispositionFileName is one
// plain file name that Windows and Linux store in the target folder, no
// longer than a name can be.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "browser/http/ContentDisposition.h"
#include "browser/url/NameLength.h"
#include "fuzz/fuzz_input.h"

using namespace velmora;

namespace {

// What may not appear anywhere in a saved name: folder steps, drives and
// streams, the characters Windows refuses, controls, and the bidirectional
// controls that disguise a name.
bool IsUnsafe(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || TextView(u"\\/:*?\"<>|").find(c) != TextView::npos ||
         c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void CheckSafe(TextView fileName) {
  const std::optional<Text> safe = SafeDispositionFileName(fileName);
  if (!safe) return;
  const Text& name = *safe;
  VELMORA_FUZZ_CHECK(!name.empty() && name != u"." && name != u"..");
  for (char16_t c : name) VELMORA_FUZZ_CHECK(!IsUnsafe(c));
  VELMORA_FUZZ_CHECK(name.front() != u'.' && name.front() != u' ');
  VELMORA_FUZZ_CHECK(name.back() != u'.' && name.back() != u' ');
  VELMORA_FUZZ_CHECK(NameLength(name, kLocalNameLimit) <= kLocalNameLimit.most);
  // A safe name is its own safe name.
  VELMORA_FUZZ_CHECK(SafeDispositionFileName(name) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text value = fuzz::DecodeInput(data, size);
  const ContentDisposition disposition = ParseContentDisposition(value);
  if (disposition.fileName) {
    VELMORA_FUZZ_CHECK(!disposition.fileName->empty());
    CheckSafe(*disposition.fileName);
  }
  // The whole value taken as a name reaches the safe-name rules with what
  // the parser would have cut off.
  CheckSafe(value);
  return 0;
}
