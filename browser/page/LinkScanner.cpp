#include "browser/page/LinkScanner.h"
#include "frame/Characters.h"

#include <algorithm>

#include "browser/page/CharacterReferences.h"
#include "browser/page/UnitSearch.h"
#include "frame/PlaceIndex.h"

namespace velmora {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// First position at or after `from` where `name` (not empty, lower case)
// starts in `text`, ignoring ASCII case, or kNone. The first unit is
// searched for eight at a time, then the rest is checked.
size_t FindNameIgnoringCase(TextView text, size_t from, TextView name) {
  if (text.size() < name.size()) return kNone;
  const TextView starts = text.substr(0, text.size() - name.size() + 1);
  const char16_t* const data = text.data();
  const char16_t first = name[0];
  const char16_t firstUpper = (first >= u'a' && first <= u'z') ? static_cast<char16_t>(first - 32) : first;
  for (size_t at = FindEitherUnit(starts, from, first, firstUpper); at != TextView::npos;
       at = FindEitherUnit(starts, at + 1, first, firstUpper)) {
    size_t k = 1;
    while (k < name.size() && AsciiLower(data[at + k]) == name[k]) ++k;
    if (k == name.size()) return at;
  }
  return kNone;
}

// First position at or after `from` where `name` (not empty) starts, or
// kNone: the same search in a text already in lower case.
size_t FindName(TextView lower, size_t from, TextView name) {
  if (lower.size() < name.size()) return kNone;
  const TextView starts = lower.substr(0, lower.size() - name.size() + 1);
  const char16_t* const data = lower.data();
  for (size_t at = FindUnit(starts, from, name[0]); at != TextView::npos; at = FindUnit(starts, at + 1, name[0])) {
    size_t k = 1;
    while (k < name.size() && data[at + k] == name[k]) ++k;
    if (k == name.size()) return at;
  }
  return kNone;
}

// First position at or after `from` holding `a` or `b`; the text's length
// when there is none.
size_t FindEither(TextView text, size_t from, char16_t a, char16_t b) {
  return std::min(FindEitherUnit(text, from, a, b), text.size());
}

size_t FindEitherRemembered(TextView text, ScanState::StopMemo& memo, size_t from, char16_t a,
                            char16_t b) {
  if (memo.from <= from && from <= memo.at) return memo.at;
  memo.from = from;
  memo.at = FindEither(text, from, a, b);
  return memo.at;
}


// The value as a browser reads a URL from it: character references decoded,
// ASCII whitespace around it removed, tabs and line breaks inside dropped.
void CleanValue(Text& value) {
  // Most values hold none of these and no white space around them.
  static constexpr char16_t kChanged[] = {u'&', u'\t', u'\r', u'\n'};
  if (FindAnyUnit(value, 0, kChanged) == TextView::npos &&
      (value.empty() || (!IsAsciiWhitespace(value.front()) && !IsAsciiWhitespace(value.back())))) {
    return;
  }
  if (value.find(u'&') != Text::npos) value = DecodeAttributeReferences(value);
  size_t begin = 0, end = value.size();
  while (begin < end && IsAsciiWhitespace(value[begin])) ++begin;
  while (end > begin && IsAsciiWhitespace(value[end - 1])) --end;
  if (begin > 0 || end < value.size()) value = value.substr(begin, end - begin);
  const auto isDropped = [](char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n'; };
  if (std::none_of(value.begin(), value.end(), isDropped)) return;
  value.erase(std::remove_if(value.begin(), value.end(), isDropped), value.end());
}

bool StartsWithIgnoringAsciiCase(TextView text, TextView lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (AsciiLower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

// The scan is described as deleting consumed characters from the front of
// the text; here `state.pos` is where the remaining text begins. Inside one
// call, `rest(k)` is the k-th unit (counting from 1) of the text that remains
// after the name, and `left` is that text's length.
bool NextAttributeValue(ScanState& state, TextView name, Text& value) {
  value.clear();
  if (name.empty()) return false;  // an empty name would never move on
  const bool onTheFly = state.lower.empty();
  const size_t size = onTheFly ? state.text.size() : std::min(state.text.size(), state.lower.size());
  const TextView text = state.text.substr(0, size);
  const size_t found = onTheFly ? FindNameIgnoringCase(text, state.pos, name)
                                : FindName(state.lower.substr(0, size), state.pos, name);
  if (found == kNone) return false;

  const size_t after = found + name.size();
  state.pos = after;
  const size_t left = size - after;
  const auto rest = [&](size_t k) { return text[after + k - 1]; };

  // Spaces, "=", spaces; the value must not start at the last unit.
  size_t i = 1;
  while (i < left && rest(i) == u' ') ++i;
  if (i >= left || rest(i) != u'=') return true;
  size_t j = i + 1;
  while (j < left && rest(j) == u' ') ++j;
  if (j >= left) return true;

  const size_t escaped = rest(j) == u'\\' ? 1 : 0;
  const char16_t quote = rest(j + escaped);
  if (quote == u'"' || quote == u'\'') {
    const size_t start = after + j + escaped;  // just after the opening quote
    state.pos = start;
    ScanState::StopMemo& memo = quote == u'"' ? state.doubleQuoteEnd : state.apostropheEnd;
    const size_t stop = FindEitherRemembered(text, memo, start, quote, u'>');
    // Never closed, or a ">" first: empty, and the scan goes on inside.
    if (stop == size || text[stop] != quote) return true;
    // An escaped opening quote takes the unit before the closing one along.
    const size_t length = stop - start;
    value.assign(text.data() + start, length >= escaped ? length - escaped : 0);
    state.pos = stop + 1;
  } else {
    const size_t start = after + j - 1;  // the value's first unit
    state.pos = start;
    const size_t stop = FindEitherRemembered(text, state.unquotedEnd, start, u' ', u'>');
    if (stop == size) return true;  // nothing ends it: empty, nothing consumed
    value.assign(text.data() + start, stop - start);
    state.pos = stop + 1;
  }
  CleanValue(value);
  return true;
}

bool IsUsableLink(TextView value) {
  if (value.empty() || value == u"/") return false;
  // Addresses that are no place to go. Names that merely begin like them
  // ("mailtoys.htm") are links like any other.
  if (StartsWithIgnoringAsciiCase(value, u"mailto:") || StartsWithIgnoringAsciiCase(value, u"javascript:")) {
    return false;
  }
  // A backslash would split the host's path of the entry; a double quote
  // is the end of a value the scanner read past; a control character would
  // cut or garble the host's name of the entry.
  static constexpr char16_t kRefused[] = {u'\\', u'"'};
  if (FindAnyUnit(value, 0, kRefused, u' ') != TextView::npos) return false;
  return value[0] != u'#';
}

std::vector<Text> ExtractLinks(TextView page) {
  std::vector<Text> links;
  Text value;
  for (TextView name : {TextView(u"href"), TextView(u"src")}) {
    ScanState state{page};
    while (NextAttributeValue(state, name, value)) {
      if (IsUsableLink(value)) links.push_back(value);
    }
  }
  return links;
}

PageLinks ExtractLinks(TextView page, size_t most) {
  PageLinks result;
  // A page of millions of tiny links must not become millions of strings:
  // only different values count, and the scan ends past `most` of them.
  const auto linkAt = [&](size_t i) { return TextView(result.links[i]); };
  PlaceIndex<decltype(linkAt)> seen(linkAt);
  Text value;
  for (TextView name : {TextView(u"href"), TextView(u"src")}) {
    ScanState state{page};
    while (NextAttributeValue(state, name, value)) {
      // An exact repeat would be dropped by the listing anyway.
      if (!IsUsableLink(value) || seen.Find(value) != seen.kNone) continue;
      result.links.push_back(value);
      seen.Add(result.links.size() - 1);
      if (seen.Count() > most) {
        result.links.pop_back();
        result.cut = true;
        return result;
      }
    }
  }
  return result;
}

Text BaseHref(TextView page) {
  for (size_t at = FindNameIgnoringCase(page, 0, u"<base"); at != kNone;
       at = FindNameIgnoringCase(page, at + 1, u"<base")) {
    const size_t nameEnd = at + 5;
    if (nameEnd >= page.size()) break;
    const char16_t next = page[nameEnd];
    if (!IsAsciiWhitespace(next) && next != u'/' && next != u'>') continue;  // <basefont>, ...
    const size_t tagEnd = page.find(u'>', nameEnd);
    // The tag's own attributes only: the scan may not run past its end.
    ScanState state{page.substr(0, tagEnd == TextView::npos ? page.size() : tagEnd + 1)};
    state.pos = nameEnd;
    Text value;
    while (NextAttributeValue(state, u"href", value)) {
      if (!value.empty()) return value;
    }
  }
  return Text();
}

}  // namespace velmora
