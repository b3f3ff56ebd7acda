// The URL helpers on arbitrary texts (page, remote path, extension list,
// one per line): they never throw, never read outside a string, and keep
// the promises the callers rely on.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "fuzz/fuzz_input.h"

using namespace velmora;

namespace {

bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }

bool BeginsWithScheme(TextView text) {
  const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (text.empty() || !letter(text[0])) return false;
  size_t n = 1;
  while (n < text.size() && (letter(text[n]) || (text[n] >= u'0' && text[n] <= u'9') ||
                             text[n] == u'+' || text[n] == u'-' || text[n] == u'.')) {
    ++n;
  }
  return text.substr(n, 3) == u"://";
}

void CheckStrip(TextView text) {
  for (bool both : {false, true}) {
    const Text stripped = StripSlashes(text, both);
    VELMORA_FUZZ_CHECK(stripped.empty() || !IsSlash(stripped.front()));
    VELMORA_FUZZ_CHECK(stripped.empty() || stripped.back() != u'\\');
    VELMORA_FUZZ_CHECK(!both || stripped.empty() || stripped.back() != u'/');
    VELMORA_FUZZ_CHECK(text.find(stripped) != TextView::npos);
  }
}

}  // namespace

namespace {

// Whether a path holds a "." or ".." segment before its query or fragment,
// escaped dots ("%2e") counted as dots.
bool HasDotSegment(TextView link) {
  const TextView path = link.substr(0, link.find_first_of(u"?#"));
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(u'/', start), path.size());
    const Text segment = AsciiLower(path.substr(start, end - start));
    if (segment == u"." || segment == u".." || segment == u"%2e" || segment == u".%2e" || segment == u"%2e." ||
        segment == u"%2e%2e") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Characters browsers strip from a link or drop inside it.
bool HasControlOrSpace(TextView text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c <= u' '; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text input = fuzz::DecodeInput(data, size);
  const auto parts = fuzz::SplitLines(input, 3);
  const Text& page = parts[0];
  const Text& remotePath = parts.size() > 1 ? parts[1] : input;
  const Text list = parts.size() > 2 ? parts[2] : Text(u" .htm .php ");

  CheckStrip(input);
  for (char16_t separator : {u'\\', u'/'}) {
    const Text after = TextAfterLast(input, separator);
    VELMORA_FUZZ_CHECK(after.find(separator) == Text::npos);
    VELMORA_FUZZ_CHECK(EndsWith(input, after));
  }

  for (const Text* url : {&page, &remotePath}) {
    const UrlPieces pieces = SplitURL(*url);
    VELMORA_FUZZ_CHECK(pieces.fileName.empty() || pieces.fileName.find(u'.') != Text::npos);
    VELMORA_FUZZ_CHECK(pieces.directory.empty() || !IsSlash(pieces.directory.front()));
    VELMORA_FUZZ_CHECK(pieces.host.size() + pieces.directory.size() + pieces.fileName.size() <=
                       url->size());
    const Text base = PageBaseURL(*url);
    VELMORA_FUZZ_CHECK(!base.empty());

    const Text ext = ExtractFileExt(*url);
    VELMORA_FUZZ_CHECK(ext.empty() || (ext[0] == u'.' && EndsWith(*url, ext) &&
                                       ext.find_first_of(u"\\:") == Text::npos &&
                                       ext.find(u'.', 1) == Text::npos));
    const Text name = FileNameFromPath(*url);
    VELMORA_FUZZ_CHECK(name.find_first_of(u"/\\?") == Text::npos);
    VELMORA_FUZZ_CHECK(RemoteItemName(*url).find(u'\\') == Text::npos);

    IsPageURL(*url, list);
    // Tails that differ: false, URL unchanged; equal: the URL loses its
    // first character, and the result is IsPageURL of what is left.
    Text copy = *url;
    const bool same = TextView(*url).substr(url->empty() ? 0 : 1) ==
                      TextView(remotePath).substr(remotePath.empty() ? 0 : 1);
    const bool result = IsSameTailPage(copy, remotePath, list);
    if (!same) {
      VELMORA_FUZZ_CHECK(!result && copy == *url);
    } else {
      VELMORA_FUZZ_CHECK(copy == url->substr(url->empty() ? 0 : 1));
      VELMORA_FUZZ_CHECK(result == IsPageURL(copy, list));
    }
  }

  const Text link = RemoteItemName(remotePath);
  const Text resolved = ResolveLink(page, remotePath);
  VELMORA_FUZZ_CHECK(resolved.find(u'\\') == Text::npos);
  // "." and ".." segments are removed, and control characters and spaces
  // dropped, from every kind of link; the properties below speak of links
  // and pages without them.
  if (HasDotSegment(link) || HasControlOrSpace(link) || HasDotSegment(TextAfterLast(page, u'\\'))) return 0;
  if (BeginsWithScheme(link) && link.find(u"///") == Text::npos) {
    VELMORA_FUZZ_CHECK(resolved == link);
  } else if (StartsWith(link, u"//") && !StartsWith(link, u"///")) {
    VELMORA_FUZZ_CHECK(EndsWith(resolved, link) && resolved.size() > link.size() &&
                       resolved[resolved.size() - link.size() - 1] == u':');
  } else if (!link.empty() && link.find_first_of(u":/?#") == Text::npos) {
    // A plain relative link stands in the folder of its page.
    VELMORA_FUZZ_CHECK(resolved == PageBaseURL(page) + link);
  }
  return 0;
}
