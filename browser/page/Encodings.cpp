#include "browser/page/Encodings.h"
#include "frame/Characters.h"

#include <algorithm>
#include <cstring>

#include "frame/Windows1252.h"

namespace velmora {
namespace {

struct Label {
  std::string_view label;
  std::string_view encoding;
};

// Every label of the Encoding Standard, sorted by label.
constexpr Label kLabels[] = {
    {"866", "IBM866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso2022kr", "replacement"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"hz-gb-2312", "replacement"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "replacement"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"replacement", "replacement"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefeff", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-user-defined", "x-user-defined"},
    {"x-x-big5", "Big5"},
};


class Utf8Codec : public TextConverter {
 public:
  explicit Utf8Codec(const Env& env) : env_(env) {}
  Text Decode(std::string_view bytes) const override {
    bool valid = true;
    return DecodeUtf8(bytes, valid, &env_);
  }
  bool Encode(TextView text, std::string& bytes) const override {
    bytes = ToUtf8(text);
    return true;
  }

 private:
  const Env& env_;
};

class Utf16Codec : public TextConverter {
 public:
  explicit Utf16Codec(bool bigEndian) : high_(bigEndian ? 0 : 1) {}

  // Unpaired surrogates and an odd last byte become U+FFFD.
  Text Decode(std::string_view bytes) const override {
    Text out;
    out.reserve(bytes.size() / 2 + 1);
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
      const char16_t unit = Unit(bytes, i);
      if (IsHighSurrogate(unit) && i + 1 < units) {
        const char16_t next = Unit(bytes, i + 1);
        if (IsLowSurrogate(next)) {
          out += unit;
          out += next;
          ++i;
          continue;
        }
      }
      out += IsSurrogate(unit) ? u'\uFFFD' : unit;
    }
    if (bytes.size() % 2 != 0) out += u'\uFFFD';
    return out;
  }

  bool Encode(TextView text, std::string& bytes) const override {
    bytes.clear();
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
      const char pair[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      bytes += pair[high_];
      bytes += pair[1 - high_];
    }
    return true;
  }

 private:
  char16_t Unit(std::string_view bytes, size_t i) const {
    const auto hi = static_cast<unsigned char>(bytes[2 * i + high_]);
    const auto lo = static_cast<unsigned char>(bytes[2 * i + 1 - high_]);
    return static_cast<char16_t>(hi << 8 | lo);
  }

  size_t high_;  // which byte of a pair is the high one
};

class Windows1252Codec : public TextConverter {
 public:
  Text Decode(std::string_view bytes) const override {
    Text out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = Windows1252Char(static_cast<unsigned char>(bytes[i]));
    return out;
  }
  bool Encode(TextView text, std::string& bytes) const override {
    bytes.clear();
    for (const char16_t c : text) {
      const auto byte = Windows1252Byte(c);
      if (!byte) return false;
      bytes += static_cast<char>(*byte);
    }
    return true;
  }
};

// Bytes 0x80..0xFF become U+F780..U+F7FF.
class UserDefinedCodec : public TextConverter {
 public:
  Text Decode(std::string_view bytes) const override {
    Text out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      out[i] = b < 0x80 ? b : static_cast<char16_t>(0xF780 + b - 0x80);
    }
    return out;
  }
  bool Encode(TextView text, std::string& bytes) const override {
    bytes.clear();
    for (const char16_t c : text) {
      if (c < 0x80) {
        bytes += static_cast<char>(c);
      } else if (c >= 0xF780 && c <= 0xF7FF) {
        bytes += static_cast<char>(c - 0xF780 + 0x80);
      } else {
        return false;
      }
    }
    return true;
  }
};

// Encodings that could smuggle markup past a filter are read as one U+FFFD.
class ReplacementCodec : public TextConverter {
 public:
  Text Decode(std::string_view bytes) const override { return bytes.empty() ? Text() : Text(u"\uFFFD"); }
  bool Encode(TextView text, std::string& bytes) const override {
    bytes = ToUtf8(text);
    return true;
  }
};

}  // namespace

std::string_view EncodingForLabel(std::string_view label) {
  while (!label.empty() && IsAsciiWhitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsAsciiWhitespace(label.back())) label.remove_suffix(1);
  constexpr size_t kLongestLabel = 24;
  if (label.empty() || label.size() > kLongestLabel) return {};
  char lower[kLongestLabel];
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    lower[i] = AsciiLowerChar(c);
  }
  const std::string_view key(lower, label.size());
  const auto* end = std::end(kLabels);
  const auto* found = std::lower_bound(std::begin(kLabels), end, key,
                                       [](const Label& entry, std::string_view k) { return entry.label < k; });
  return (found != end && found->label == key) ? found->encoding : std::string_view();
}

std::unique_ptr<TextConverter> NewCodec(std::string_view encoding, const Env& env) {
  if (encoding == kUtf8) return std::make_unique<Utf8Codec>(env);
  if (encoding == kUtf16LE) return std::make_unique<Utf16Codec>(false);
  if (encoding == kUtf16BE) return std::make_unique<Utf16Codec>(true);
  if (encoding == kWindows1252) return std::make_unique<Windows1252Codec>();
  if (encoding == kUserDefined) return std::make_unique<UserDefinedCodec>();
  if (encoding == kReplacement) return std::make_unique<ReplacementCodec>();
  if (encoding.empty()) return nullptr;
  return env.NewTextConverter(encoding);
}

std::string_view OutputEncoding(std::string_view encoding) {
  if (encoding == kUtf16LE || encoding == kUtf16BE || encoding == kReplacement) return kUtf8;
  return encoding;
}

Text DecodeUtf8(std::string_view bytes, bool& valid, const Env* env) {
  valid = true;
  // No sequence gives more UTF-16 units than it has bytes.
  Text out;
  out.reserve(bytes.size());
  if (env) env->PrepareLargeBlock(out.data(), bytes.size() * sizeof(char16_t));
  out.resize(bytes.size());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  char16_t* o = out.data();
  size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time: most of a page is markup.
    while (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      if (word & 0x8080808080808080ULL) break;
      for (int k = 0; k < 8; ++k) *o++ = in[i + k];
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      *o++ = lead;
      ++i;
      continue;
    }
    size_t needed = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
      needed = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
      needed = 3;
      cp = lead & 0x07;
    } else {
      *o++ = u'\uFFFD';
      valid = false;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (size_t k = 0; k < needed; ++k, ++j) {
      if (j >= size || in[j] < lower || in[j] > upper) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (in[j] & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    i = j;  // a broken sequence gives one U+FFFD; the byte that broke it is read again
    if (!complete) {
      *o++ = u'\uFFFD';
      valid = false;
    } else if (cp < 0x10000) {
      *o++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace velmora
