#include "browser/url/NameLength.h"
#include "frame/Characters.h"

namespace velmora {
namespace {


// Units of the character starting at `at`, and how many UTF-16 units it
// spans. UTF-8 counts what ToUtf8 writes: a lone surrogate becomes U+FFFD.
size_t CharLength(TextView text, size_t at, NameLimit limit, size_t& span) {
  const char16_t c = text[at];
  const bool pair = IsHighSurrogate(c) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]);
  span = pair ? 2 : 1;
  if (limit.unit == NameLimit::Unit::kUtf16) return span;
  if (pair) return 4;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;
}

// The longest prefix of `text` whose length is at most `room`, in whole
// characters.
TextView PrefixWithin(TextView text, size_t room, NameLimit limit) {
  size_t at = 0, used = 0;
  while (at < text.size()) {
    size_t span = 0;
    const size_t length = CharLength(text, at, limit, span);
    if (used + length > room) break;
    used += length;
    at += span;
  }
  return text.substr(0, at);
}

}  // namespace

size_t NameLength(TextView name, NameLimit limit) {
  size_t total = 0;
  for (size_t at = 0; at < name.size();) {
    size_t span = 0;
    total += CharLength(name, at, limit, span);
    at += span;
  }
  return total;
}

Text FitNameLength(TextView name, NameLimit limit) {
  if (NameLength(name, limit) <= limit.most) return Text(name);
  // A leading dot starts a name, not an extension.
  const size_t dot = name.rfind(u'.');
  if (dot != TextView::npos && dot > 0) {
    const TextView extension = name.substr(dot);
    const size_t extensionLength = NameLength(extension, limit);
    if (extensionLength <= limit.most / 2) {
      return Text(PrefixWithin(name.substr(0, dot), limit.most - extensionLength, limit)) + Text(extension);
    }
  }
  return Text(PrefixWithin(name, limit.most, limit));
}

}  // namespace velmora
