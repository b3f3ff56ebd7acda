#include "frame/LineList.h"

#include "frame/Error.h"

namespace velmora {
namespace {

constexpr char16_t kNoMapping[] =
    u"No mapping for the Unicode character exists in the target multi-byte code page.";

bool HasPrefix(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

// UTF-16 in either byte order; an odd last byte is no character and is dropped.
Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
  Text out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    out += static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  return out;
}

void AppendUtf16(std::string& out, TextView text, bool bigEndian) {
  for (const char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
}

// CR LF, a lone CR and a lone LF each end a line; a break at the very end
// adds no empty line.
std::vector<Text> SplitLines(TextView text) {
  std::vector<Text> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace

std::vector<Text> DecodeTextFile(std::string_view bytes, const Env& env, TextEncoding& detected) {
  Text text;
  if (HasPrefix(bytes, "\xEF\xBB\xBF")) {
    detected = TextEncoding::Utf8;
    if (!DecodeUtf8Strict(bytes.substr(3), text)) throw Error(kNoMapping);
  } else if (HasPrefix(bytes, "\xFF\xFE")) {
    detected = TextEncoding::Utf16LE;
    text = DecodeUtf16(bytes.substr(2), false);
  } else if (HasPrefix(bytes, "\xFE\xFF")) {
    detected = TextEncoding::Utf16BE;
    text = DecodeUtf16(bytes.substr(2), true);
  } else {
    detected = TextEncoding::Ansi;
    text = env.DecodeAnsi(bytes);
  }
  // The text ends at its first U+0000, as a zero-terminated string would.
  const size_t zero = text.find(u'\0');
  if (zero != Text::npos) text.resize(zero);
  return SplitLines(text);
}

std::string EncodeTextFile(const std::vector<Text>& lines, TextEncoding encoding, const Env& env) {
  Text joined;
  size_t size = 0;
  for (const Text& line : lines) size += line.size() + 2;
  joined.reserve(size);
  for (const Text& line : lines) {
    joined += line;
    joined += u"\r\n";
  }
  std::string out;
  switch (encoding) {
    case TextEncoding::Utf8:
      out = "\xEF\xBB\xBF" + ToUtf8(joined);
      break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
      const bool bigEndian = encoding == TextEncoding::Utf16BE;
      out.reserve(2 + joined.size() * 2);
      out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      AppendUtf16(out, joined, bigEndian);
      break;
    }
    case TextEncoding::Ansi:
      out = env.EncodeAnsi(joined);
      break;
  }
  return out;
}

void LineList::LoadFromFile(const Env& env, const Text& path) {
  const std::string bytes = env.ReadFile(path);
  try {
    lines = DecodeTextFile(bytes, env, encoding);
  } catch (const Error& e) {
    throw Error(u"Cannot read file \"" + path + u"\". " + e.Message());
  }
}

void LineList::SaveToFile(const Env& env, const Text& path) const {
  // UTF-8 with its mark holds every character a setting or a text can
  // have; the ANSI code page would turn an address in Chinese into "??".
  env.WriteFileAtomically(path, EncodeTextFile(lines, TextEncoding::Utf8, env));
}

}  // namespace velmora
