#include "browser/url/PercentDecoding.h"

#include <algorithm>
#include <string>

#include "frame/Characters.h"

namespace velmora {
namespace {

// Length of the UTF-8 sequence a lead byte starts (0: none).
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsEscapeAt(TextView text, size_t at) {
  return at + 2 < text.size() && text[at] == u'%' && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0;
}

// `bytes` came from the escapes `written` (three characters per byte):
// each UTF-8 sequence becomes its character, every other byte stays escaped.
void AppendSequenceBySequence(Text& out, std::string_view bytes, TextView written) {
  for (size_t b = 0; b < bytes.size();) {
    const size_t length = Utf8SequenceLength(static_cast<unsigned char>(bytes[b]));
    Text decoded;
    if (length > 0 && b + length <= bytes.size() && DecodeUtf8Strict(bytes.substr(b, length), decoded)) {
      out += decoded;
      b += length;
    } else {
      out += written.substr(3 * b, 3);
      ++b;
    }
  }
}

// One run of escaped bytes without ASCII ones when those are kept.
void AppendRun(Text& out, std::string_view bytes, TextView written, const TextConverter* otherBytes) {
  Text decoded;
  if (DecodeUtf8Strict(bytes, decoded)) {
    out += decoded;
  } else if (otherBytes != nullptr) {
    out += otherBytes->Decode(bytes);
  } else {
    AppendSequenceBySequence(out, bytes, written);
  }
}

}  // namespace

Text DecodePercentEscapes(TextView text, const PercentDecoding& how) {
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsEscapeAt(text, i)) {
      // Up to the next "%", the text stays as it is.
      const size_t next = std::min(text.find(u'%', i + 1), text.size());
      out.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    // A run of escapes at once: a character's bytes stand in a row.
    std::string bytes;
    size_t runStart = i;
    while (IsEscapeAt(text, i)) {
      const char byte = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      const auto value = static_cast<unsigned char>(byte);
      const bool separator = value < 0x20 || value == 0x7F || byte == '/' || byte == '\\';
      if ((how.keepAscii && value < 0x80) || (how.keepSeparators && separator)) {
        AppendRun(out, bytes, text.substr(runStart, i - runStart), how.otherBytes);
        bytes.clear();
        out += text.substr(i, 3);
        i += 3;
        runStart = i;
        continue;
      }
      bytes += byte;
      i += 3;
    }
    AppendRun(out, bytes, text.substr(runStart, i - runStart), how.otherBytes);
  }
  return out;
}

}  // namespace velmora
