// Bucket listings read from arbitrary bytes: bounded (no more entries than
// allowed, whatever the document counts or nests), deterministic, sizes
// never negative, every key and prefix valid UTF-8 text; the paging that
// follows such a page either asks a listing address of the same bucket or
// stops with an Error. The answer-kind sniffing of XML runs on the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "browser/folders/BucketPaging.h"
#include "browser/http/AnswerKind.h"
#include "browser/page/BucketListing.h"
#include "fuzz/fuzz_input.h"
#include "frame/Error.h"

using namespace velmora;

namespace {

constexpr size_t kMost = 64;

bool ValidText(const Text& text) { return FromUtf8(ToUtf8(text)) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)AnswerKindOf(200, u"application/xml", u"", body);
  (void)ReadBucketDate(body.substr(0, 40));
  const std::optional<BucketPage> page = ReadBucketPage(body, kMost);
  if (!page) return 0;
  VELMORA_FUZZ_CHECK(page->objects.size() + page->commonPrefixes.size() <= kMost);
  for (const BucketObject& object : page->objects) {
    VELMORA_FUZZ_CHECK(object.size >= 0);
    VELMORA_FUZZ_CHECK(ValidText(object.key));
  }
  for (const Text& prefix : page->commonPrefixes) VELMORA_FUZZ_CHECK(ValidText(prefix));
  const std::optional<BucketPage> again = ReadBucketPage(body, kMost);
  VELMORA_FUZZ_CHECK(again && again->objects.size() == page->objects.size() && again->cut == page->cut);

  const Text asked = u"http://127.0.0.1:9000/bucket?prefix=a%2F";
  try {
    BucketPaging paging(asked, *page, kMost);
    for (int pages = 0; paging.Next() && pages < 3; ++pages) {
      VELMORA_FUZZ_CHECK(StartsWith(*paging.Next(), u"http://127.0.0.1:9000/bucket/?"));
      paging.Take(*page);
    }
    const BucketFolder folder = std::move(paging).Folder();
    VELMORA_FUZZ_CHECK(folder.objects.size() + folder.folders.size() <= kMost);
    for (const BucketObject& object : folder.objects) VELMORA_FUZZ_CHECK(StartsWith(object.key, u"a/"));
    for (const Text& prefix : folder.folders) VELMORA_FUZZ_CHECK(StartsWith(prefix, u"a/") && EndsWith(prefix, u"/"));
  } catch (const Error&) {
  }
  return 0;
}
