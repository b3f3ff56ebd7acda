#include "browser/page/PageDecoding.h"
#include "frame/Characters.h"

#include <algorithm>
#include <vector>

#include "browser/page/Encodings.h"

namespace velmora {
namespace {

constexpr size_t kPrescanBytes = 1024;

bool IsSpaceByte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
char LowerByte(char c) { return AsciiLowerChar(c); }

bool MatchesIgnoringCase(std::string_view text, size_t at, std::string_view lowerWord) {
  if (text.size() - std::min(at, text.size()) < lowerWord.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    if (LowerByte(text[at + i]) != lowerWord[i]) return false;
  }
  return true;
}

struct Attribute {
  std::string name;
  std::string value;
};

// The HTML standard's "get an attribute" of the prescan, names and values
// lower-cased. False when no further attribute stands before the tag's end
// (or the bytes run out).
bool GetAttribute(std::string_view s, size_t& pos, Attribute& attribute) {
  const size_t n = s.size();
  attribute.name.clear();
  attribute.value.clear();
  while (pos < n && (IsSpaceByte(s[pos]) || s[pos] == '/')) ++pos;
  if (pos >= n || s[pos] == '>') return false;
  for (;; ++pos) {
    if (pos >= n) return false;
    const char c = s[pos];
    if (c == '=' && !attribute.name.empty()) break;
    if (IsSpaceByte(c)) {
      while (pos < n && IsSpaceByte(s[pos])) ++pos;
      if (pos >= n) return false;
      if (s[pos] != '=') return true;  // a name without a value
      break;
    }
    if (c == '/' || c == '>') return true;
    attribute.name += LowerByte(c);
  }
  ++pos;  // the "="
  while (pos < n && IsSpaceByte(s[pos])) ++pos;
  if (pos >= n) return false;
  const char first = s[pos];
  if (first == '"' || first == '\'') {
    for (++pos; pos < n; ++pos) {
      if (s[pos] == first) {
        ++pos;
        return true;
      }
      attribute.value += LowerByte(s[pos]);
    }
    return false;
  }
  if (first == '>') return true;
  for (; pos < n; ++pos) {
    if (IsSpaceByte(s[pos]) || s[pos] == '>') return true;
    attribute.value += LowerByte(s[pos]);
  }
  return false;
}

// The attributes of one <meta> tag, from just after "<meta": the encoding it
// declares, or empty.
std::string_view MetaEncoding(std::string_view s, size_t& pos) {
  std::vector<std::string> seen;
  bool gotPragma = false;
  enum class Pragma { Unset, Needed, NotNeeded } needPragma = Pragma::Unset;
  std::string_view charset;
  Attribute attribute;
  while (GetAttribute(s, pos, attribute)) {
    if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
    seen.push_back(attribute.name);
    if (attribute.name == "http-equiv") {
      if (attribute.value == "content-type") gotPragma = true;
    } else if (attribute.name == "content") {
      const std::string_view found = EncodingFromMetaContent(attribute.value);
      if (!found.empty() && charset.empty()) {
        charset = found;
        needPragma = Pragma::Needed;
      }
    } else if (attribute.name == "charset") {
      charset = EncodingForLabel(attribute.value);
      needPragma = Pragma::NotNeeded;
    }
  }
  if (needPragma == Pragma::Unset || (needPragma == Pragma::Needed && !gotPragma)) return {};
  // A page that could say so in ASCII is not UTF-16.
  if (charset == kUtf16LE || charset == kUtf16BE) return kUtf8;
  if (charset == kUserDefined) return kWindows1252;
  return charset;
}

// Decodes with the encoding when a converter exists for it.
bool TryDecode(std::string_view encoding, std::string_view body, const Env& env, DecodedPage& page) {
  if (encoding.empty()) return false;
  const std::unique_ptr<TextConverter> codec = NewCodec(encoding, env);
  if (!codec) return false;
  page.text = codec->Decode(body);
  page.encoding = std::string(encoding);
  return true;
}

}  // namespace

std::string_view EncodingFromBom(std::string_view body, size_t& bomLength) {
  bomLength = 0;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    bomLength = 3;
    return kUtf8;
  }
  if (body.substr(0, 2) == "\xFE\xFF") {
    bomLength = 2;
    return kUtf16BE;
  }
  if (body.substr(0, 2) == "\xFF\xFE") {
    bomLength = 2;
    return kUtf16LE;
  }
  return {};
}

std::string CharsetOfContentType(TextView contentType) {
  // Header text carries one byte per character.
  std::string header;
  header.reserve(contentType.size());
  for (const char16_t c : contentType) header += c < 0x100 ? static_cast<char>(c) : '?';
  const auto isHttpSpace = [](char c) { return c == ' ' || c == '\t'; };
  size_t pos = header.find(';');
  while (pos != std::string::npos && pos < header.size()) {
    ++pos;  // the ";"
    while (pos < header.size() && isHttpSpace(header[pos])) ++pos;
    std::string name;
    while (pos < header.size() && header[pos] != ';' && header[pos] != '=') name += LowerByte(header[pos++]);
    if (pos >= header.size()) break;
    if (header[pos] == ';') continue;
    ++pos;  // the "="
    std::string value;
    if (pos < header.size() && header[pos] == '"') {
      for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
        if (header[pos] == '\\' && pos + 1 < header.size()) ++pos;
        value += header[pos];
      }
      pos = header.find(';', pos);
    } else {
      const size_t end = header.find(';', pos);
      value = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      while (!value.empty() && isHttpSpace(value.back())) value.pop_back();
      pos = end;
    }
    if (name == "charset" && !value.empty()) return value;
  }
  return std::string();
}

std::string_view EncodingFromMetaContent(std::string_view content) {
  size_t pos = 0;
  for (;;) {
    while (pos < content.size() && !MatchesIgnoringCase(content, pos, "charset")) ++pos;
    if (pos >= content.size()) return {};
    pos += 7;
    while (pos < content.size() && IsSpaceByte(content[pos])) ++pos;
    if (pos < content.size() && content[pos] == '=') break;
  }
  ++pos;
  while (pos < content.size() && IsSpaceByte(content[pos])) ++pos;
  if (pos >= content.size()) return {};
  const char first = content[pos];
  if (first == '"' || first == '\'') {
    const size_t close = content.find(first, pos + 1);
    if (close == std::string_view::npos) return {};
    return EncodingForLabel(content.substr(pos + 1, close - pos - 1));
  }
  size_t end = pos;
  while (end < content.size() && !IsSpaceByte(content[end]) && content[end] != ';') ++end;
  return EncodingForLabel(content.substr(pos, end - pos));
}

std::string_view PrescanForEncoding(std::string_view body) {
  const std::string_view s = body.substr(0, kPrescanBytes);
  const size_t n = s.size();
  size_t pos = 0;
  while (pos < n) {
    if (s.compare(pos, 4, "<!--") == 0) {
      // The "--" of "<!--" may end the comment too: "<!-->".
      const size_t end = s.find("-->", pos + 2);
      if (end == std::string_view::npos) return {};
      pos = end + 3;
      continue;
    }
    if (MatchesIgnoringCase(s, pos, "<meta") && pos + 5 < n && (IsSpaceByte(s[pos + 5]) || s[pos + 5] == '/')) {
      pos += 5;
      const std::string_view found = MetaEncoding(s, pos);
      if (!found.empty()) return found;
    } else if (s[pos] == '<' && pos + 1 < n &&
               (IsAsciiLetter(s[pos + 1]) || (s[pos + 1] == '/' && pos + 2 < n && IsAsciiLetter(s[pos + 2])))) {
      // Any other tag: its attributes are skipped, so a ">" inside a
      // quoted value does not end it.
      while (pos < n && !IsSpaceByte(s[pos]) && s[pos] != '>') ++pos;
      Attribute skipped;
      while (GetAttribute(s, pos, skipped)) {
      }
    } else if (s[pos] == '<' && pos + 1 < n && (s[pos + 1] == '!' || s[pos + 1] == '/' || s[pos + 1] == '?')) {
      const size_t end = s.find('>', pos + 2);
      if (end == std::string_view::npos) return {};
      pos = end;
    }
    ++pos;
  }
  return {};
}

DecodedPage DecodePage(std::string_view body, TextView contentType, const Env& env) {
  DecodedPage page;
  size_t bomLength = 0;
  const std::string_view fromBom = EncodingFromBom(body, bomLength);
  if (TryDecode(fromBom, body.substr(bomLength), env, page)) return page;
  // An unknown label, or one the system cannot convert, is passed over.
  if (TryDecode(EncodingForLabel(CharsetOfContentType(contentType)), body, env, page)) return page;
  if (TryDecode(PrescanForEncoding(body), body, env, page)) return page;
  bool valid = true;
  page.text = DecodeUtf8(body, valid, &env);
  if (valid) {
    page.encoding = std::string(kUtf8);
    return page;
  }
  TryDecode(kWindows1252, body, env, page);
  return page;
}

}  // namespace velmora
