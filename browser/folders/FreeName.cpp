#include "browser/folders/FreeName.h"

#include "browser/url/NameLength.h"
#include "frame/Error.h"

namespace velmora {

namespace {
constexpr int kMostNumbers = 1000;
}  // namespace

Text NumberedName(TextView path, int n, TextView separators) {
  const size_t separator = path.find_last_of(separators);
  const size_t nameStart = separator == TextView::npos ? 0 : separator + 1;
  const TextView name = path.substr(nameStart);
  const size_t dot = name.rfind(u'.');
  const bool hasExtension = dot != TextView::npos && dot > 0;
  const TextView stem = hasExtension ? name.substr(0, dot) : name;
  const TextView extension = hasExtension ? name.substr(dot) : TextView();
  const Text suffix = u" (" + ToText(n) + u")" + Text(extension);
  // Room for the suffix comes out of the stem.
  Text cutStem(stem);
  while (!cutStem.empty() && NameLength(cutStem + suffix, kLocalNameLimit) > kLocalNameLimit.most) {
    cutStem.pop_back();
    if (!cutStem.empty() && cutStem.back() >= 0xD800 && cutStem.back() <= 0xDBFF) cutStem.pop_back();
  }
  return Text(path.substr(0, nameStart)) + cutStem + suffix;
}

Text CommitUnderFreeName(WritableFile& file, const Text& path, TextView separators) {
  if (file.CommitWithoutReplacing(path)) return path;
  for (int n = 1; n <= kMostNumbers; ++n) {
    const Text numbered = NumberedName(path, n, separators);
    if (file.CommitWithoutReplacing(numbered)) return numbered;
  }
  throw Error(ErrorKind::Io, u"Cannot create file \"" + path + u"\": it and " + ToText(kMostNumbers) +
                                 u" numbered names beside it are taken.");
}

}  // namespace velmora
