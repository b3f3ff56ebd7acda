#include "browser/url/UrlHelpers.h"
#include "frame/Characters.h"

#include "browser/url/PercentDecoding.h"
#include "browser/url/SafeFileName.h"
#include "browser/url/UnitStrings.h"

namespace velmora {

namespace {

constexpr TextView kDoubleSlash = u"//";

TextView BeforeFirst(TextView text, char16_t c) { return text.substr(0, text.find(c)); }

void ReplaceChar(Text& text, char16_t from, char16_t to) {
  for (char16_t& c : text) {
    if (c == from) c = to;
  }
}

}  // namespace

UrlPieces SplitURL(TextView url) {
  UrlPieces pieces;
  TextView prefix;
  TextView rest = url;
  const size_t scheme = url.find(kDoubleSlash);
  if (scheme != TextView::npos) {
    prefix = url.substr(0, scheme + kDoubleSlash.size());
    rest = url.substr(scheme + kDoubleSlash.size());
  }
  const size_t firstSlash = rest.find(u'/');
  pieces.host = Text(prefix);
  if (firstSlash == TextView::npos) {
    pieces.host += StripSlashes(rest, false);
    return pieces;
  }
  pieces.host += StripSlashes(rest.substr(0, firstSlash), false);
  rest = rest.substr(firstSlash + 1);
  // Every segment that ends with "/" belongs to the directory; the last
  // segment is a file name only when it holds a ".".
  const size_t lastSlash = rest.rfind(u'/');
  Text directory;
  TextView last = rest;
  if (lastSlash != TextView::npos) {
    directory = Text(rest.substr(0, lastSlash + 1));
    last = rest.substr(lastSlash + 1);
  }
  if (last.find(u'.') != TextView::npos) {
    pieces.fileName = StripSlashes(last, false);
  } else {
    directory += last;
  }
  pieces.directory = StripSlashes(directory, false);
  return pieces;
}

Text RemoteItemName(TextView remotePath) { return TextAfterLast(remotePath, u'\\'); }

Text FileNameFromPath(TextView text) {
  const Text name = TextAfterLast(TextAfterLast(text, u'/'), u'\\');
  return Text(BeforeFirst(name, u'?'));
}

Text LocalFileNameForURL(TextView url) {
  url = BeforeFirst(url, u'#');
  Text name;
  if (Contains(url, kDoubleSlash)) {
    UrlPieces pieces = SplitURL(url);
    if (!pieces.fileName.empty()) {
      name = std::move(pieces.fileName);
    } else if (!pieces.directory.empty()) {
      name = pieces.directory + u".htm";
    } else {
      name = pieces.host;
      ReplaceChar(name, u'.', u'_');
      name += u".htm";
    }
  } else {
    name = FileNameFromPath(url);
  }
  if (StartsWith(name, u"http://")) name.erase(0, 7);
  name = DecodePercentEscapes(name);
  ReplaceChar(name, u'/', u'_');
  ReplaceChar(name, u'?', u'_');
  return SafeFileName(name);
}

Text LocalFileNameForFileURL(TextView url) {
  const TextView bare = BeforeFirst(url, u'#');
  const UrlPieces pieces = SplitURL(bare);
  if (!pieces.fileName.empty() || !Contains(bare, kDoubleSlash)) return LocalFileNameForURL(url);
  // A last segment without a "." names the file all the same ("copyright",
  // "dl?id=7"); only an address with no path at all falls back on the host.
  TextView directory = pieces.directory;
  if (!directory.empty() && directory.back() == u'/') directory.remove_suffix(1);
  Text name = Text(directory.substr(directory.rfind(u'/') == TextView::npos ? 0 : directory.rfind(u'/') + 1));
  if (name.empty()) {
    name = TextAfterLast(pieces.host, u'/');
    ReplaceChar(name, u'.', u'_');
  }
  name = DecodePercentEscapes(name);
  ReplaceChar(name, u'?', u'_');
  return SafeFileName(name);
}

Text ExtractFileExt(TextView fileName) {
  const size_t at = fileName.find_last_of(u".\\:");
  if (at == TextView::npos || fileName[at] != u'.') return Text();
  return Text(fileName.substr(at));
}

bool IsPageURL(TextView url, TextView extensionList) {
  const UrlPieces pieces = SplitURL(BeforeFirst(BeforeFirst(url, u'#'), u'?'));
  if (pieces.fileName.empty()) return true;
  const Text ext = ExtractFileExt(pieces.fileName);
  const TextView bare = BeforeFirst(BeforeFirst(ext, u';'), u'#');
  return Contains(extensionList, u' ' + AsciiLower(bare) + u' ');
}

bool IsSameTailPage(Text& url, TextView remotePath, TextView extensionList) {
  const TextView urlTail = TextView(url).substr(url.empty() ? 0 : 1);
  const TextView pathTail = remotePath.substr(remotePath.empty() ? 0 : 1);
  if (urlTail != pathTail) return false;
  if (!url.empty()) url.erase(0, 1);
  return IsPageURL(url, extensionList);
}

Text DecodeUtf8Escapes(std::string_view wire) {
  PercentDecoding sameAddress;
  sameAddress.keepAscii = true;
  return DecodePercentEscapes(FromAscii(wire), sameAddress);
}

}  // namespace velmora
