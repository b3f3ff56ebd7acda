#include "browser/url/UrlHelpers.h"
#include "frame/Characters.h"

#include "browser/url/DotSegments.h"
#include "browser/url/PercentDecoding.h"
#include "browser/url/SafeFileName.h"
#include "browser/url/UnitStrings.h"

namespace velmora {

namespace {

constexpr TextView kDoubleSlash = u"//";


// Length of the scheme name when `text` begins with one followed by "://"
// (a letter, then letters, digits, "+", "-" or "."); 0 otherwise.
size_t SchemeLength(TextView text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && (IsAsciiLetter(text[n]) || IsAsciiDigit(text[n]) || text[n] == u'+' ||
                             text[n] == u'-' || text[n] == u'.')) {
    ++n;
  }
  return text.substr(n, 3) == u"://" ? n : 0;
}

TextView BeforeFirst(TextView text, char16_t c) { return text.substr(0, text.find(c)); }

void ReplaceChar(Text& text, char16_t from, char16_t to) {
  for (char16_t& c : text) {
    if (c == from) c = to;
  }
}

// The URL with the "." and ".." segments of its path resolved; the scheme,
// the authority, the query and the fragment stay as they are.
Text WithoutDotSegments(TextView url) {
  size_t pathStart = 0;
  const size_t scheme = SchemeLength(url);
  if (scheme > 0 || StartsWith(url, kDoubleSlash)) {
    const size_t authority = scheme > 0 ? scheme + 3 : 2;
    pathStart = url.find_first_of(u"/?#", authority);
    if (pathStart == TextView::npos || url[pathStart] != u'/') return Text(url);
  } else if (url.empty() || url[0] != u'/') {
    // A text without a scheme begins with its host.
    pathStart = url.find_first_of(u"/?#");
    if (pathStart == TextView::npos || url[pathStart] != u'/') return Text(url);
  }
  size_t pathEnd = url.find_first_of(u"?#", pathStart);
  if (pathEnd == TextView::npos) pathEnd = url.size();
  return Text(url.substr(0, pathStart)) + RemoveDotSegments(Text(url.substr(pathStart, pathEnd - pathStart))) +
         Text(url.substr(pathEnd));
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

Text PageBaseURL(TextView currentPage) {
  const UrlPieces pieces = SplitURL(TextAfterLast(currentPage, u'\\'));
  return pieces.host + u'/' + pieces.directory;
}

Text ResolveLink(TextView currentPage, TextView remotePath) {
  return WithoutDotSegments(JoinLink(currentPage, remotePath));
}

Text JoinLink(TextView currentPage, TextView remotePath) {
  Text link = TextAfterLast(remotePath, u'\\');
  if (SchemeLength(link) > 0) return link;
  if (StartsWith(link, kDoubleSlash)) {
    // A protocol-relative link takes the scheme of the page it stands on.
    const Text page = TextAfterLast(currentPage, u'\\');
    const size_t scheme = SchemeLength(page);
    const Text prefix = scheme > 0 ? page.substr(0, scheme + 1) : Text(u"http:");
    return prefix + link;
  }
  Text base = PageBaseURL(currentPage);
  if (!link.empty() && link[0] == u'/') base = SplitURL(base).host;
  link = StripSlashes(link, false);
  if (!base.empty() && base.back() == u'/') return base + link;
  return base + u'/' + link;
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
