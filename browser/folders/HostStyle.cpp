#include "browser/folders/HostStyle.h"

namespace velmora {

HostStyle HostStyle::Windows() { return HostStyle{}; }

HostStyle HostStyle::Linux() {
  HostStyle style;
  style.swapsSlashes = true;
  style.folderSeparators = Text(1, u'/');
  style.namedSavePage = true;
  style.temporaryCopyPrefix = u"_dc";
  style.hidesDotNames = true;
  style.namesIgnoreCase = false;
  style.pathBuffer = 0;
  style.showsFetchProgress = false;
  return style;
}

HostStyle HostStyle::OfThisPlatform() {
#if defined(_WIN32)
  return Windows();
#else
  return Linux();
#endif
}

size_t HostStyle::MostNameIn(TextView folderPath) const {
  // A name this short still tells entries apart, whatever the folder.
  constexpr size_t kShortest = 40;
  if (pathBuffer == 0 || folderPath.size() + 2 + kShortest >= pathBuffer) {
    return pathBuffer == 0 ? static_cast<size_t>(-1) : kShortest;
  }
  return pathBuffer - folderPath.size() - 2;  // the separator before it, the terminator
}

Text HostStyle::ShownName(TextView name) const {
  Text shown(name);
  if (swapsSlashes) {
    for (char16_t& c : shown) c = c == u'/' ? u'\\' : (c == u'\\' ? u'/' : c);
  }
  return shown;
}

std::optional<Text> HostStyle::NamingFolder(TextView localName, TextView entryName) const {
  const Text shown = ShownName(entryName);
  const auto isSeparator = [&](char16_t c) { return folderSeparators.find(c) != Text::npos; };
  if (!shown.empty() && localName.size() > shown.size() && EndsWith(localName, shown) &&
      isSeparator(localName[localName.size() - shown.size() - 1])) {
    return Text(localName.substr(0, localName.size() - shown.size()));
  }
  return std::nullopt;
}

Text HostStyle::CopyTarget(TextView localName, TextView entryName, TextView chosenName) const {
  if (const auto folder = NamingFolder(localName, entryName)) return *folder + Text(chosenName);
  if (localName.find_last_of(folderSeparators) == TextView::npos) return Text();
  return Text(localName);
}

bool HostStyle::ShowsOneName(TextView entryName) const {
  return ShownName(entryName).find_first_of(folderSeparators) == Text::npos;
}

bool HostStyle::IsHostsOwnCopy(TextView localName, TextView temporaryFolder) const {
  return !temporaryFolder.empty() && StartsWith(localName, Text(temporaryFolder) + temporaryCopyPrefix);
}

}  // namespace velmora
