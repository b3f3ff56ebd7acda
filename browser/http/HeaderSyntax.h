// The pieces of header syntax (RFC 9110, 5.6) that header parsers share.
#pragma once

#include "frame/Characters.h"
#include "frame/Text.h"

namespace velmora {

// Space and horizontal tab: the whitespace allowed around header tokens.
inline bool IsHeaderSpace(char16_t c) { return c == u' ' || c == u'\t'; }

inline TextView TrimHeaderSpace(TextView text) {
  while (!text.empty() && IsHeaderSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHeaderSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A character of a token: letters, digits and !#$%&'*+-.^_`|~.
inline bool IsTokenChar(char16_t c) {
  if (IsAsciiAlphanumeric(c)) return true;
  return TextView(u"!#$%&'*+-.^_`|~").find(c) != TextView::npos;
}

inline bool IsToken(TextView text) {
  if (text.empty()) return false;
  for (char16_t c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

inline bool EqualsIgnoringAsciiCase(TextView text, TextView lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (AsciiLower(text[i]) != lowerCase[i]) return false;
  }
  return true;
}

}  // namespace velmora
