// Links resolved as browsers resolve them (the WHATWG URL rules for http
// and https pages, which refine RFC 3986, section 5): a page's last path
// segment is a file unless its address ends in "/", a query is never part
// of the path, and a base's fragment never carries over.
#include <algorithm>

#include "browser/url/DotSegments.h"
#include "browser/url/LinkResolver.h"
#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Characters.h"

namespace velmora {
namespace {

// The schemes whose URLs always have a host and a path ("special" ones).
bool IsSpecialScheme(TextView scheme) {
  const Text lower = AsciiLower(scheme);
  return lower == u"http" || lower == u"https" || lower == u"ftp" || lower == u"ws" || lower == u"wss";
}

TextView AfterLast(TextView text, char16_t separator) { return text.substr(text.rfind(separator) + 1); }

bool IsSchemeCharacter(char16_t c) { return IsAsciiAlphanumeric(c) || c == u'+' || c == u'-' || c == u'.'; }

// Length of the scheme name when `text` begins with one and its ":" (a
// letter, then letters, digits, "+", "-" or "."); 0 otherwise.
size_t SchemeLength(TextView text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && IsSchemeCharacter(text[n])) ++n;
  return n < text.size() && text[n] == u':' ? n : 0;
}

// WHATWG reads "%2e" as "." in a dot segment, in either case.
bool IsEscapedDot(TextView text) { return text.size() == 3 && text[0] == u'%' && text[1] == u'2' && (text[2] | 0x20) == u'e'; }

// "." or "..", or one of them spelled with "%2e": what ResolvedPath removes.
bool IsDotSegment(TextView segment) {
  switch (segment.size()) {
    case 1: return segment[0] == u'.';
    case 2: return segment[0] == u'.' && segment[1] == u'.';
    case 3: return IsEscapedDot(segment);
    case 4: return (segment[0] == u'.' && IsEscapedDot(segment.substr(1))) ||
                   (segment[3] == u'.' && IsEscapedDot(segment.substr(0, 3)));
    case 6: return IsEscapedDot(segment.substr(0, 3)) && IsEscapedDot(segment.substr(3));
    default: return false;
  }
}

bool HasDotSegment(TextView path) {
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(path.find(u'/', begin), path.size());
    if (IsDotSegment(path.substr(begin, end - begin))) return true;
    if (end == path.size()) return false;
    begin = end + 1;
  }
}

TextView AsDotSegment(TextView segment) {
  if (!IsDotSegment(segment)) return segment;
  return segment.size() == 1 || segment.size() == 3 ? TextView(u".") : TextView(u"..");
}

// A path without its "." and ".." segments, escaped ones included; a path
// without any stays as it is.
Text ResolvedPath(TextView path) {
  if (!HasDotSegment(path)) return Text(path);
  Text spelled;
  spelled.reserve(path.size());
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(path.find(u'/', begin), path.size());
    spelled += AsDotSegment(path.substr(begin, end - begin));
    if (end == path.size()) break;
    spelled += u'/';
    begin = end + 1;
  }
  return RemoveDotSegments(std::move(spelled));
}

PageAddress ReadPageAddress(TextView page) {
  page = page.substr(0, page.find(u'#'));
  PageAddress address;
  size_t authorityStart = 0;
  const size_t scheme = SchemeLength(page);
  if (scheme > 0 && page.substr(scheme, 3) == u"://") {
    address.scheme = Text(page.substr(0, scheme));
    authorityStart = scheme + 3;
  } else if (StartsWith(page, u"//")) {
    authorityStart = 2;
  } else if (StartsWith(page, u"/")) {
    authorityStart = TextView::npos;  // a path alone
  }
  size_t pathStart = 0;
  if (authorityStart != TextView::npos) {
    pathStart = std::min(page.find_first_of(u"/?", authorityStart), page.size());
    address.origin = Text(page.substr(0, pathStart));
  }
  const size_t queryStart = std::min(page.find(u'?', pathStart), page.size());
  address.path = Text(page.substr(pathStart, queryStart - pathStart));
  if (address.path.empty()) address.path = u"/";
  address.query = Text(page.substr(queryStart));
  address.directory = address.path.substr(0, address.path.rfind(u'/') + 1);
  address.directoryHasDotSegments = HasDotSegment(address.directory);
  return address;
}

// A path, query and fragment ("a/../b?q#f") with the path resolved.
Text WithResolvedPath(TextView rest) {
  const size_t pathEnd = std::min(rest.find_first_of(u"?#"), rest.size());
  return ResolvedPath(rest.substr(0, pathEnd)) + Text(rest.substr(pathEnd));
}

// An address with an authority ("//" behind `prefix`, any number of slashes
// for special schemes): its path resolved, an empty one left empty.
Text WithAuthority(TextView prefix, TextView afterSlashes) {
  const size_t authorityEnd = std::min(afterSlashes.find_first_of(u"/?#"), afterSlashes.size());
  return Text(prefix) + u"//" + Text(afterSlashes.substr(0, authorityEnd)) +
         WithResolvedPath(afterSlashes.substr(authorityEnd));
}

TextView WithoutLeadingSlashes(TextView text) {
  while (!text.empty() && text[0] == u'/') text.remove_prefix(1);
  return text;
}

// Browsers drop control characters and spaces around a link, and tabs and
// line breaks inside it: the link as it stands when it holds none of
// those, else a copy without them in `cleaned`.
TextView CleanLink(TextView link, Text& cleaned) {
  while (!link.empty() && link.front() <= u' ') link.remove_prefix(1);
  while (!link.empty() && link.back() <= u' ') link.remove_suffix(1);
  if (link.find_first_of(u"\t\n\r") == TextView::npos) return link;
  cleaned.reserve(link.size());
  for (const char16_t c : link) {
    if (c != u'\t' && c != u'\n' && c != u'\r') cleaned += c;
  }
  return cleaned;
}

Text Joined(TextView a, TextView b, TextView c = TextView()) {
  Text joined;
  joined.reserve(a.size() + b.size() + c.size());
  joined.append(a).append(b).append(c);
  return joined;
}

// A link without a scheme against its page.
Text ResolveRelative(const PageAddress& page, TextView link) {
  if (StartsWith(link, u"//")) {
    // Another host, by the page's scheme ("http:" for an address without).
    const Text scheme = page.scheme.empty() ? Text(u"http") : page.scheme;
    return WithAuthority(scheme + u":", WithoutLeadingSlashes(link));
  }
  const size_t pathEnd = std::min(link.find_first_of(u"?#"), link.size());
  const TextView path = link.substr(0, pathEnd);
  const TextView rest = link.substr(pathEnd);
  if (path.empty()) {
    // "?q" replaces the query, "#f" and "" keep it.
    const bool keepsQuery = rest.empty() || rest[0] == u'#';
    return page.origin + page.path + (keepsQuery ? page.query : Text()) + Text(rest);
  }
  // Most links have no dot segments to remove: they are joined as they
  // stand, path and rest together.
  if (path[0] == u'/') {
    if (!HasDotSegment(path)) return Joined(page.origin, link);
    return page.origin + ResolvedPath(path) + Text(rest);
  }
  if (!page.directoryHasDotSegments && !HasDotSegment(path)) return Joined(page.origin, page.directory, link);
  return page.origin + ResolvedPath(page.directory + Text(path)) + Text(rest);
}

// A link with a scheme: absolute, except the page's own special scheme
// without "//" ("http:x" on an http page is "x").
Text ResolveWithScheme(const PageAddress& page, TextView link, size_t schemeLength) {
  const TextView scheme = link.substr(0, schemeLength);
  const TextView afterColon = link.substr(schemeLength + 1);
  if (!IsSpecialScheme(scheme)) {
    // "news:x" and "mailto:" have no path to resolve; "foo://h/p" and
    // "foo:/p" have.
    if (StartsWith(afterColon, u"//")) return WithAuthority(link.substr(0, schemeLength + 1), afterColon.substr(2));
    if (StartsWith(afterColon, u"/")) return Text(link.substr(0, schemeLength + 1)) + WithResolvedPath(afterColon);
    return Text(link);
  }
  if (AsciiLower(scheme) == AsciiLower(page.scheme) && !StartsWith(afterColon, u"//")) {
    return ResolveRelative(page, afterColon);
  }
  // "https:x", "https:/x" and "https:///x" all name the host "x".
  return WithAuthority(link.substr(0, schemeLength + 1), WithoutLeadingSlashes(afterColon));
}

}  // namespace

Text PageBaseURL(TextView currentPage) {
  const PageAddress page = ReadPageAddress(TextAfterLast(currentPage, u'\\'));
  return page.origin + page.directory;
}

LinkResolver::LinkResolver(TextView currentPage) : page_(ReadPageAddress(AfterLast(currentPage, u'\\'))) {}

Text LinkResolver::Resolve(TextView remotePath) const {
  Text cleaned;
  const TextView link = CleanLink(AfterLast(remotePath, u'\\'), cleaned);
  const size_t scheme = SchemeLength(link);
  return scheme > 0 ? ResolveWithScheme(page_, link, scheme) : ResolveRelative(page_, link);
}

Text ResolveLink(TextView currentPage, TextView remotePath) { return LinkResolver(currentPage).Resolve(remotePath); }

}  // namespace velmora
