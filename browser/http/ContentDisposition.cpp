#include "browser/http/ContentDisposition.h"
#include "frame/Characters.h"

#include <string>

#include "browser/http/HeaderSyntax.h"
#include "browser/url/SafeFileName.h"

namespace velmora {

namespace {

// One parameter as written: its name, and its value with the quotes and
// the backslash escapes of a quoted string undone.
struct Parameter {
  TextView name;
  Text value;
  bool quoted = false;
};

// Reads the parameter that starts at or after `pos` and moves `pos` past it;
// nothing when only separators are left. A parameter without "=" has an
// empty name, so nobody uses it.
std::optional<Parameter> NextParameter(TextView text, size_t& pos) {
  while (pos < text.size() && (IsHeaderSpace(text[pos]) || text[pos] == u';')) ++pos;
  if (pos >= text.size()) return std::nullopt;
  Parameter parameter;
  const size_t nameEnd = text.find_first_of(u"=;", pos);
  if (nameEnd == TextView::npos || text[nameEnd] == u';') {
    pos = nameEnd;
    return parameter;
  }
  parameter.name = TrimHeaderSpace(text.substr(pos, nameEnd - pos));
  pos = nameEnd + 1;
  while (pos < text.size() && IsHeaderSpace(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == u'"') {
    parameter.quoted = true;
    for (++pos; pos < text.size() && text[pos] != u'"'; ++pos) {
      if (text[pos] == u'\\' && pos + 1 < text.size()) ++pos;
      parameter.value += text[pos];
    }
    // Whatever follows the closing quote up to the next ";" is not part of it.
    pos = text.find(u';', pos);
  } else {
    const size_t end = text.find(u';', pos);
    parameter.value = Text(TrimHeaderSpace(text.substr(pos, end - pos)));
    pos = end;
  }
  return parameter;
}

ContentDisposition::Type TypeOf(TextView token) {
  if (EqualsIgnoringAsciiCase(token, u"inline")) return ContentDisposition::Type::kInline;
  if (EqualsIgnoringAsciiCase(token, u"attachment")) return ContentDisposition::Type::kAttachment;
  return ContentDisposition::Type::kOther;
}

// Header bytes that spell UTF-8 with something beyond ASCII are read as
// UTF-8; anything else stays one character per byte.
Text FromHeaderBytes(Text value) {
  bool beyondAscii = false;
  std::string bytes;
  bytes.reserve(value.size());
  for (char16_t c : value) {
    if (c > 0xFF) return value;
    beyondAscii = beyondAscii || c >= 0x80;
    bytes += static_cast<char>(c);
  }
  Text decoded;
  if (beyondAscii && DecodeUtf8Strict(bytes, decoded)) return decoded;
  return value;
}

// The bytes a "filename*" value's percent-encoded part stands for; nothing
// for a stray "%" or a character that has no place there.
std::optional<std::string> PercentDecodedBytes(TextView encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (c == u'%') {
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int high = HexValue(encoded[i + 1]);
      const int low = HexValue(encoded[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c >= 0x20 && c < 0x7F && c != u'"') {
      // Printable ASCII that the encoding should have escaped is taken as
      // itself, as browsers do.
      bytes += static_cast<char>(c);
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// The name a "filename*" value (charset'language'encoded) stands for.
std::optional<Text> DecodeExtendedValue(TextView value) {
  const size_t charsetEnd = value.find(u'\'');
  if (charsetEnd == TextView::npos) return std::nullopt;
  const size_t languageEnd = value.find(u'\'', charsetEnd + 1);
  if (languageEnd == TextView::npos) return std::nullopt;
  const TextView charset = value.substr(0, charsetEnd);
  const std::optional<std::string> bytes = PercentDecodedBytes(value.substr(languageEnd + 1));
  if (!bytes) return std::nullopt;
  Text name;
  if (EqualsIgnoringAsciiCase(charset, u"utf-8")) {
    if (!DecodeUtf8Strict(*bytes, name)) return std::nullopt;
  } else if (EqualsIgnoringAsciiCase(charset, u"iso-8859-1") || EqualsIgnoringAsciiCase(charset, u"us-ascii")) {
    const bool ascii = EqualsIgnoringAsciiCase(charset, u"us-ascii");
    for (char byte : *bytes) {
      const auto unit = static_cast<unsigned char>(byte);
      if (ascii && unit >= 0x80) return std::nullopt;
      name += static_cast<char16_t>(unit);
    }
  } else {
    return std::nullopt;
  }
  return name;
}

// Characters that hide what a name is: DEL, the C1 controls and the
// bidirectional controls (marks, embeddings, overrides, isolates).
bool IsDeceptive(char16_t c) {
  return (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

ContentDisposition ParseContentDisposition(TextView value) {
  ContentDisposition result;
  size_t pos = 0;
  // The type is the token before the first ";". Without one, what stands
  // there is read as a parameter ("filename=a.pdf").
  const TextView type = TrimHeaderSpace(value.substr(0, value.find(u';')));
  if (IsToken(type)) {
    result.type = TypeOf(type);
    pos = type.data() - value.data() + type.size();
  }
  int plainCount = 0;
  int extendedCount = 0;
  std::optional<Text> plainName;
  std::optional<Text> extendedName;
  while (std::optional<Parameter> parameter = NextParameter(value, pos)) {
    if (EqualsIgnoringAsciiCase(parameter->name, u"filename")) {
      if (++plainCount == 1) plainName = FromHeaderBytes(std::move(parameter->value));
    } else if (EqualsIgnoringAsciiCase(parameter->name, u"filename*")) {
      if (++extendedCount == 1 && !parameter->quoted) extendedName = DecodeExtendedValue(parameter->value);
    }
  }
  if (plainCount > 1 || extendedCount > 1) return result;
  if (extendedName && !extendedName->empty()) {
    result.fileName = std::move(extendedName);
  } else if (plainName && !plainName->empty()) {
    result.fileName = std::move(plainName);
  }
  return result;
}

std::optional<Text> SafeDispositionFileName(TextView fileName) {
  const size_t lastSeparator = fileName.find_last_of(u"/\\");
  if (lastSeparator != TextView::npos) fileName.remove_prefix(lastSeparator + 1);
  while (!fileName.empty() && (fileName.front() == u'.' || fileName.front() == u' ')) fileName.remove_prefix(1);
  if (fileName.empty()) return std::nullopt;
  Text name(fileName);
  for (char16_t& c : name) {
    if (IsDeceptive(c)) c = u'_';
  }
  return SafeFileName(name);
}

}  // namespace velmora
