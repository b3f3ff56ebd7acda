#include "browser/url/UnitStrings.h"

namespace velmora {

namespace {

bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

Text StripSlashes(TextView text, bool bothTrailing) {
  size_t first = 0;
  while (first < text.size() && IsSlash(text[first])) ++first;
  size_t end = text.size();
  while (end > first &&
         (text[end - 1] == u'\\' || (bothTrailing && text[end - 1] == u'/'))) {
    --end;
  }
  return Text(text.substr(first, end - first));
}

Text TextAfterLast(TextView text, char16_t separator) {
  const size_t last = text.rfind(separator);
  if (last == TextView::npos) return Text(text);
  return Text(text.substr(last + 1));
}

}  // namespace velmora
