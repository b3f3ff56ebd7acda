#include "browser/folders/HostStyle.h"

namespace velmora {

HostStyle HostStyle::Windows() { return HostStyle{}; }

HostStyle HostStyle::Linux() {
  HostStyle style;
  style.swapsSlashes = true;
  style.folderSeparators = Text(1, u'/');
  style.namedSavePage = true;
  return style;
}

HostStyle HostStyle::OfThisPlatform() {
#if defined(_WIN32)
  return Windows();
#else
  return Linux();
#endif
}

Text HostStyle::ShownName(TextView name) const {
  Text shown(name);
  if (swapsSlashes) {
    for (char16_t& c : shown) c = c == u'/' ? u'\\' : (c == u'\\' ? u'/' : c);
  }
  return shown;
}

Text HostStyle::TargetFolder(TextView localName, TextView entryName) const {
  const Text shown = ShownName(entryName);
  const auto isSeparator = [&](char16_t c) { return folderSeparators.find(c) != Text::npos; };
  if (!shown.empty() && localName.size() > shown.size() && EndsWith(localName, shown)) {
    const TextView folder = localName.substr(0, localName.size() - shown.size());
    if (isSeparator(folder.back())) return Text(folder);
  }
  const size_t last = localName.find_last_of(folderSeparators);
  if (last == TextView::npos) return Text();
  return Text(localName.substr(0, last + 1));
}

}  // namespace velmora
