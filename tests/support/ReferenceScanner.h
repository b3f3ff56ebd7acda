// The attribute scanner exactly as its rules read: every consumed character
// is deleted from the front of both working texts, positions count from 1
// within what is left. Quadratic: the unit tests and the fuzzer use it on
// short inputs only, to check the position-based scanner step by step.
#pragma once

#include <algorithm>

#include "browser/page/CharacterReferences.h"
#include "frame/Text.h"

namespace velmora::reference {

class ReferenceScanner {
 public:
  explicit ReferenceScanner(TextView page) : text_(page), lower_(AsciiLower(page)) {}

  bool Next(TextView name, Text& value) {
    value.clear();
    const size_t found = lower_.find(name);
    if (found == Text::npos) return false;
    Delete(static_cast<long>(found + name.size()));
    const long length = static_cast<long>(text_.size());
    const auto at = [&](long k) { return text_[k - 1]; };
    long i = 1;
    while (i < length && at(i) == u' ') ++i;
    if (i >= length || at(i) != u'=') return true;
    long j = i + 1;
    while (j < length && at(j) == u' ') ++j;
    if (j >= length) return true;
    const long e = at(j) == u'\\' ? 1 : 0;
    const char16_t q = at(j + e);
    if (q == u'"' || q == u'\'') {
      Delete(j + e);
      const long g = Position(u'>');
      const long c = Position(q);
      if (c == 0 || (g > 0 && c > g)) return true;
      if (c - 1 - e > 0) value = text_.substr(0, c - 1 - e);
      Delete(c);
    } else {
      Delete(j - 1);
      const long g = Position(u'>');
      const long s = Position(u' ');
      const long end = (g > 0 && s > 0) ? std::min(g, s) : (g > 0 ? g : s);
      if (end > 1) value = text_.substr(0, end - 1);
      Delete(end);
    }
    // As a browser reads a URL from an attribute: references decoded, ASCII
    // whitespace around it removed, tabs and line breaks dropped.
    value = DecodeAttributeReferences(value);
    const auto isSpace = [](char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; };
    while (!value.empty() && isSpace(value.back())) value.pop_back();
    while (!value.empty() && isSpace(value.front())) value.erase(0, 1);
    for (const char16_t dropped : {u'\t', u'\r', u'\n'}) {
      value.erase(std::remove(value.begin(), value.end(), dropped), value.end());
    }
    return true;
  }

  size_t Left() const { return text_.size(); }

 private:
  void Delete(long count) {
    text_.erase(0, count);
    lower_.erase(0, count);
  }
  long Position(char16_t c) const {
    const size_t found = text_.find(c);
    return found == Text::npos ? 0 : static_cast<long>(found) + 1;
  }

  Text text_;
  Text lower_;
};

}  // namespace velmora::reference
