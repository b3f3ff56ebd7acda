#include "browser/url/SafeFileName.h"

#include "browser/url/NameLength.h"

namespace velmora {

namespace {

// Characters that a Windows file name cannot hold.
bool IsForbiddenInFileName(char16_t c) {
  return c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' ||
         c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

bool EqualsIgnoringAsciiCase(TextView a, TextView lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != lowerB[i]) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, COM1..COM9 and LPT1..LPT9 name devices whatever
// extension follows them, and Windows ignores spaces before that extension.
// Its digit test takes the Latin-1 superscripts too: COM¹ is COM1.
bool IsReservedDeviceName(TextView name) {
  TextView stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (TextView device : {TextView(u"con"), TextView(u"prn"), TextView(u"aux"), TextView(u"nul")}) {
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  }
  const auto isPortDigit = [](char16_t c) {
    return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
  };
  if (stem.size() == 4 && isPortDigit(stem[3])) {
    const TextView prefix = stem.substr(0, 3);
    return EqualsIgnoringAsciiCase(prefix, u"com") || EqualsIgnoringAsciiCase(prefix, u"lpt");
  }
  return false;
}

}  // namespace

Text SafeFileName(TextView text) {
  Text name(text);
  for (char16_t& c : name) {
    if (IsForbiddenInFileName(c)) c = u'_';
  }
  name = FitNameLength(name, kLocalNameLimit);
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
  if (name.empty()) return u"_";  // also what "." and ".." come to
  if (IsReservedDeviceName(name)) {
    // A device name is short; a long one here is padded with spaces, and
    // the first of its ASCII letters can make room for the mark.
    if (NameLength(name, kLocalNameLimit) < kLocalNameLimit.most) {
      name.insert(name.begin(), u'_');
    } else {
      name[0] = u'_';
    }
  }
  return name;
}

}  // namespace velmora
