#include "browser/http/AnswerKind.h"

#include <string>
#include <vector>

#include "browser/http/ContentDisposition.h"
#include "browser/http/HeaderSyntax.h"

namespace velmora {

namespace {

bool CarriesTheResource(int status) { return status >= 200 && status <= 299 && status != 204 && status != 205; }

// Spaces, tabs, CR and LF around a MIME type do not count.
TextView TrimMimeSpace(TextView text) {
  const auto isSpace = [](char16_t c) { return IsHeaderSpace(c) || c == u'\r' || c == u'\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The parts of a header value between commas that are not inside a quoted
// string.
std::vector<TextView> CommaSeparated(TextView value) {
  std::vector<TextView> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (quoted && value[i] == u'\\') {
      ++i;
    } else if (value[i] == u'"') {
      quoted = !quoted;
    } else if (!quoted && value[i] == u',') {
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(value.substr(start));
  return parts;
}

// "type/subtype" in lower case, or nothing when `mimeType` does not parse.
std::optional<Text> Essence(TextView mimeType) {
  mimeType = TrimMimeSpace(mimeType);
  const size_t slash = mimeType.find(u'/');
  if (slash == TextView::npos) return std::nullopt;
  const TextView type = mimeType.substr(0, slash);
  const TextView afterSlash = mimeType.substr(slash + 1);
  const TextView subtype = TrimMimeSpace(afterSlash.substr(0, afterSlash.find(u';')));
  if (!IsToken(type) || !IsToken(subtype)) return std::nullopt;
  return AsciiLower(Text(type) + u'/' + Text(subtype));
}

// The essence of the last valid type a Content-Type value names; nothing
// when it names none, or only types that mean "unknown".
std::optional<Text> KnownEssence(TextView contentType) {
  std::optional<Text> known;
  for (TextView part : CommaSeparated(contentType)) {
    std::optional<Text> essence = Essence(part);
    if (essence && *essence != u"*/*") known = std::move(essence);
  }
  if (known && (*known == u"unknown/unknown" || *known == u"application/unknown")) return std::nullopt;
  return known;
}

// The text after a byte-order mark as single bytes: UTF-8 as it is, UTF-16
// up to its first unit beyond ASCII (the tags sought are ASCII).
std::string AfterByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  const bool littleEndian = bytes.substr(0, 2) == "\xFF\xFE";
  const bool bigEndian = bytes.substr(0, 2) == "\xFE\xFF";
  if (!littleEndian && !bigEndian) return std::string(bytes);
  std::string ascii;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
    const auto high = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
    if (high != 0 || low >= 0x80) break;
    ascii += static_cast<char>(low);
  }
  return ascii;
}

bool IsSniffSpace(char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

// `bytes` starts with `tag` (upper-case ASCII; letters match either case)
// followed by a space or ">".
bool StartsWithTag(std::string_view bytes, std::string_view tag) {
  if (bytes.size() <= tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    const bool letter = tag[i] >= 'A' && tag[i] <= 'Z';
    const char byte = letter ? static_cast<char>(bytes[i] & 0xDF) : bytes[i];
    if (byte != tag[i]) return false;
  }
  return bytes[tag.size()] == ' ' || bytes[tag.size()] == '>';
}

void SkipSniffSpace(std::string_view& rest) {
  while (!rest.empty() && IsSniffSpace(rest.front())) rest.remove_prefix(1);
}

bool StartsWithAsciiNoCase(std::string_view bytes, std::string_view lowerPrefix) {
  if (bytes.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    const char c = bytes[i] >= 'A' && bytes[i] <= 'Z' ? static_cast<char>(bytes[i] + 32) : bytes[i];
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// Drops everything up to and including `end`; false when it is not there.
bool SkipPast(std::string_view& rest, std::string_view end) {
  const size_t at = rest.find(end);
  if (at == std::string_view::npos) return false;
  rest.remove_prefix(at + end.size());
  return true;
}

// An XML document whose root element is <html> is XHTML, a page (gtk-doc
// writes its pages so, and Apache sends them with no type). After the XML
// declaration come comments, processing instructions and a doctype, then
// the root. Nothing when the bytes end before the root shows.
std::optional<AnswerKind> XmlRootKind(std::string_view rest) {
  if (!SkipPast(rest, "?>")) return std::nullopt;
  for (;;) {
    SkipSniffSpace(rest);
    if (rest.empty()) return std::nullopt;
    if (StartsWithAsciiNoCase(rest, "<!--")) {
      if (!SkipPast(rest, "-->")) return std::nullopt;
    } else if (StartsWithAsciiNoCase(rest, "<!doctype") || StartsWithAsciiNoCase(rest, "<?")) {
      if (!SkipPast(rest, ">")) return std::nullopt;
    } else {
      break;
    }
  }
  if (!StartsWithAsciiNoCase(rest, "<html")) return AnswerKind::kFile;
  if (rest.size() == 5) return std::nullopt;
  const char after = rest[5];
  return IsSniffSpace(after) || after == '>' || after == '/' ? AnswerKind::kPage : AnswerKind::kFile;
}

// The listing of a storage bucket (S3's ListBucketResult): an XML document
// whose root is that element, after the XML declaration, comments and
// processing instructions.
bool IsBucketListingStart(std::string_view firstBytes) {
  const std::string text = AfterByteOrderMark(firstBytes.substr(0, kSniffedBodyBytes));
  std::string_view rest(text);
  for (;;) {
    SkipSniffSpace(rest);
    if (rest.substr(0, 4) == "<!--") {
      if (!SkipPast(rest, "-->")) return false;
    } else if (rest.substr(0, 2) == "<?") {
      if (!SkipPast(rest, "?>")) return false;
    } else {
      break;
    }
  }
  constexpr std::string_view kRoot = "<ListBucketResult";
  if (rest.substr(0, kRoot.size()) != kRoot || rest.size() == kRoot.size()) return false;
  const char after = rest[kRoot.size()];
  return IsSniffSpace(after) || after == '>' || after == '/';
}

bool IsXmlType(const std::optional<Text>& essence) {
  return essence && (*essence == u"application/xml" || *essence == u"text/xml");
}

// The kind the first bytes show; nothing when they cannot tell (no bytes
// at all, or an XML document whose root lies beyond them).
std::optional<AnswerKind> SniffedKind(std::string_view firstBytes) {
  if (firstBytes.empty()) return std::nullopt;
  const std::string text = AfterByteOrderMark(firstBytes.substr(0, kSniffedBodyBytes));
  std::string_view rest(text);
  SkipSniffSpace(rest);
  for (std::string_view tag : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                               "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"}) {
    if (StartsWithTag(rest, tag)) return AnswerKind::kPage;
  }
  if (IsBucketListingStart(rest)) return AnswerKind::kPage;
  if (StartsWithAsciiNoCase(rest, "<?xml")) return XmlRootKind(rest);
  return AnswerKind::kFile;
}

}  // namespace

std::optional<AnswerKind> AnswerKindFromHead(int status, TextView contentType, TextView contentDisposition) {
  if (!CarriesTheResource(status)) return AnswerKind::kNoResource;
  if (ParseContentDisposition(contentDisposition).IsAttachment()) return AnswerKind::kFile;
  const std::optional<Text> essence = KnownEssence(contentType);
  // XML is a file, unless it is a bucket's listing: the first bytes tell.
  if (!essence || IsXmlType(essence)) return std::nullopt;
  return *essence == u"text/html" || *essence == u"application/xhtml+xml" ? AnswerKind::kPage : AnswerKind::kFile;
}

AnswerKind AnswerKindOf(int status, TextView contentType, TextView contentDisposition,
                        std::string_view firstBytes, AnswerKind unsure) {
  if (const std::optional<AnswerKind> kind = AnswerKindFromHead(status, contentType, contentDisposition)) {
    return *kind;
  }
  if (IsXmlType(KnownEssence(contentType))) {
    return IsBucketListingStart(firstBytes) ? AnswerKind::kPage : AnswerKind::kFile;
  }
  return SniffedKind(firstBytes).value_or(unsure);
}

}  // namespace velmora
