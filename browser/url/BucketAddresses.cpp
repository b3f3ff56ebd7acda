#include "browser/url/BucketAddresses.h"

namespace velmora {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// S3's URI encoding of `text`'s UTF-8: "/" kept where `keepSlash`.
std::string Escaped(TextView text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char byte : ToUtf8(text)) {
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c) || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A query value's escapes undone, its bytes read as UTF-8.
Text QueryDecoded(TextView value) {
  std::string bytes;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == u'+') {
      bytes += ' ';
    } else if (value[i] == u'%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
               HexValue(value[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
      i += 2;
    } else {
      // A character whole: both halves of a pair.
      const size_t units = i + 1 < value.size() && value[i] >= 0xD800 && value[i] <= 0xDBFF ? 2 : 1;
      bytes += ToUtf8(value.substr(i, units));
      i += units - 1;
    }
  }
  return FromUtf8(bytes);
}

}  // namespace

Text BucketAddressOf(TextView answered) {
  Text address(answered.substr(0, answered.find_first_of(u"?#")));
  if (address.empty() || address.back() != u'/') address += u'/';
  return address;
}

std::string EncodeBucketKey(TextView key) { return Escaped(key, true); }

Text BucketObjectUrl(TextView address, TextView key) { return Text(address) + FromAscii(EncodeBucketKey(key)); }

Text BucketListingUrl(TextView address, TextView prefix, bool secondVersion, TextView after) {
  Text url(address);
  url += secondVersion ? u"?list-type=2&delimiter=%2F&prefix=" : u"?delimiter=%2F&prefix=";
  url += FromAscii(Escaped(prefix, false));
  if (!after.empty()) {
    url += secondVersion ? u"&continuation-token=" : u"&marker=";
    url += FromAscii(Escaped(after, false));
  }
  return url;
}

std::optional<Text> QueryParameter(TextView url, TextView name) {
  const size_t question = url.find(u'?');
  if (question == TextView::npos) return std::nullopt;
  TextView query = url.substr(question + 1);
  query = query.substr(0, query.find(u'#'));
  while (!query.empty()) {
    const size_t amp = query.find(u'&');
    const TextView pair = query.substr(0, amp);
    const size_t equals = pair.find(u'=');
    if (pair.substr(0, equals) == name) {
      return equals == TextView::npos ? Text() : QueryDecoded(pair.substr(equals + 1));
    }
    if (amp == TextView::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace velmora
