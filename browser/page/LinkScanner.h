// Link extraction: a plain text scanner (not an HTML parser) that takes the
// value after every "href" and "src" in a page's text.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/Text.h"

namespace velmora {

// The working pair of the scan: the page text and its ASCII lower-case copy,
// both read from `pos` on. Without a copy (`lower` empty) names are matched
// ignoring ASCII case as the scan goes, which spares a page-sized copy. The
// scan only moves `pos` forward, so a whole page is scanned in linear time.
struct ScanState {
  ScanState() = default;
  explicit ScanState(TextView text) : text(text) {}
  ScanState(TextView text, TextView lower, size_t pos = 0) : text(text), lower(lower), pos(pos) {}

  TextView text;
  TextView lower;
  size_t pos = 0;

  // Where the last search for the end of a value stopped (the text's length
  // when it found nothing), and from where it searched. Any later search
  // that starts inside that range has the same answer, so a text full of
  // unterminated values stays linear. Valid as long as the texts are.
  struct StopMemo {
    size_t from = static_cast<size_t>(-1);
    size_t at = 0;
  };
  StopMemo unquotedEnd;     // first " " or ">"
  StopMemo apostropheEnd;   // first "'" or ">"
  StopMemo doubleQuoteEnd;  // first '"' or ">"
};

// Finds the next `name` (lower case) from the state's position, takes the
// value that follows it and moves past what it consumed. True when the name
// was found (the value may be empty); false when it no longer occurs, the
// state then unchanged. The value comes with its character references
// decoded, the ASCII whitespace around it removed and tabs, CRs and LFs
// inside it dropped.
bool NextAttributeValue(ScanState& state, TextView name, Text& value);
// True when the value may become an entry.
bool IsUsableLink(TextView value);
// Both passes ("href" then "src") over a page: every usable value in the
// order in which the listing must receive them.
std::vector<Text> ExtractLinks(TextView page);

// The same with a bound on the work: once `most` different values have
// been found, the scan stops at the next new one and says the page was cut.
struct PageLinks {
  std::vector<Text> links;
  bool cut = false;
};
PageLinks ExtractLinks(TextView page, size_t most);

// The href of the page's first <base> element that has one (the address its
// relative links are resolved against), as the scanner reads values; empty
// when there is none.
Text BaseHref(TextView page);

}  // namespace velmora
