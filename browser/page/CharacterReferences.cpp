#include "browser/page/CharacterReferences.h"
#include "frame/Characters.h"

#include <algorithm>
#include <iterator>

#include "frame/CodePoint.h"
#include "frame/Windows1252.h"

namespace velmora {
namespace {

struct NamedReference {
  TextView name;  // without the "&"
  char32_t first;
  char32_t second;
};

constexpr NamedReference kNamedReferences[] = {
#include "browser/page/NamedReferences.inc"
};

constexpr char32_t kReplacement = 0xFFFD;

// The longest name of the table that the text starts with; null when none.
const NamedReference* LongestNamedMatch(TextView text) {
  const NamedReference* lo = std::begin(kNamedReferences);
  const NamedReference* hi = std::end(kNamedReferences);
  const NamedReference* best = nullptr;
  for (size_t k = 0; k < text.size() && lo != hi; ++k) {
    // [lo, hi) share the first k characters; a name of exactly k sorts first.
    if (lo->name.size() == k) ++lo;
    const char16_t c = text[k];
    lo = std::lower_bound(lo, hi, c, [k](const NamedReference& r, char16_t ch) { return r.name[k] < ch; });
    hi = std::upper_bound(lo, hi, c, [k](char16_t ch, const NamedReference& r) { return ch < r.name[k]; });
    if (lo != hi && lo->name.size() == k + 1) best = lo;
  }
  return best;
}

// A numeric reference's value as the standard maps it.
char32_t NumericValue(char32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  if (value >= 0x80 && value <= 0x9F) return Windows1252Char(static_cast<unsigned char>(value));
  return value;
}

int DigitValue(char16_t c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (!hex) return -1;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Decodes the reference after the "&" at `text[0]`; returns how many units
// it took (0: none there, the "&" stands for itself).
size_t DecodeOne(TextView text, Text& out) {
  const TextView rest = text.substr(1);
  if (!rest.empty() && rest[0] == u'#') {
    const bool hex = rest.size() > 1 && (rest[1] == u'x' || rest[1] == u'X');
    size_t i = hex ? 2 : 1;
    const size_t digitsStart = i;
    char32_t value = 0;
    for (int d; i < rest.size() && (d = DigitValue(rest[i], hex)) >= 0; ++i) {
      value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
    }
    if (i == digitsStart) return 0;
    if (i < rest.size() && rest[i] == u';') ++i;
    AppendCodePoint(out, NumericValue(value));
    return 1 + i;
  }
  const NamedReference* match = LongestNamedMatch(rest);
  if (match == nullptr) return 0;
  const size_t length = match->name.size();
  if (match->name.back() != u';' && length < rest.size() &&
      (rest[length] == u'=' || IsAsciiAlphanumeric(rest[length]))) {
    return 0;  // in an attribute such a name is left as written
  }
  AppendCodePoint(out, match->first);
  if (match->second != 0) AppendCodePoint(out, match->second);
  return 1 + length;
}

}  // namespace

Text DecodeAttributeReferences(TextView value) {
  Text out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    const size_t amp = value.find(u'&', i);
    out.append(value.substr(i, amp == TextView::npos ? TextView::npos : amp - i));
    if (amp == TextView::npos) break;
    const size_t used = DecodeOne(value.substr(amp), out);
    if (used == 0) {
      out += u'&';
      i = amp + 1;
    } else {
      i = amp + used;
    }
  }
  return out;
}

}  // namespace velmora
