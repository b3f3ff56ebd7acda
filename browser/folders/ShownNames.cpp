#include "browser/folders/ShownNames.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "browser/url/PercentDecoding.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Characters.h"
#include "frame/PlaceIndex.h"

namespace velmora {

namespace {

// The part of a URL from its path on ("/a/b?q"); the URL itself when it has
// no authority.
TextView PathOnwards(TextView url) {
  const size_t authority = url.find(u"//");
  if (authority == TextView::npos) return url;
  const size_t path = url.find_first_of(u"/?#", authority + 2);
  return path == TextView::npos ? TextView(u"/") : url.substr(path);
}

}  // namespace

Text DecodeEscapesForReading(TextView text, const TextConverter* codec) {
  PercentDecoding how;
  how.keepSeparators = true;
  how.otherBytes = codec;
  return DecodePercentEscapes(text, how);
}

Text ShownNameOfLink(TextView link, TextView url, const TextConverter* codec, const HostStyle& host) {
  while (link.size() > 2 && link.substr(0, 2) == u"./") link.remove_prefix(2);
  Text name;
  if (link == u".." || StartsWith(link, u"../")) {
    // The path it reaches on its server; the server's root by its address.
    const TextView path = PathOnwards(url);
    name = DecodeEscapesForReading(path == u"/" ? url : path, codec);
  } else {
    name = DecodeEscapesForReading(link, codec);
  }
  if (host.hidesDotNames && !name.empty() && name[0] == u'.') name.insert(0, 1, u'_');
  return name;
}

Text FitShownName(Text name, size_t most) {
  // Room for " (99999)" behind the name.
  constexpr size_t kRoom = 8;
  const size_t limit = std::min(most, kMostShownName) - kRoom;
  if (name.size() <= limit) return name;
  Text extension = ExtractFileExt(name);
  if (extension.size() > 16 || extension.find(u'/') != Text::npos) extension.clear();
  size_t keep = limit - extension.size();
  if (keep > 0 && IsHighSurrogate(name[keep - 1])) --keep;
  return Text(name.substr(0, keep)) + extension;
}

Text ExactNameKey(TextView name) { return Text(name); }

Text CaselessNameKey(TextView name) {
  Text key(name);
  for (char16_t& c : key) {
    // The capitals of ASCII, Latin-1, Greek and Cyrillic: the letters whose
    // case the names of web servers differ in.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
        (c >= 0x410 && c <= 0x42F)) {
      c = static_cast<char16_t>(c + 0x20);
    } else if (c >= 0x400 && c <= 0x40F) {
      c = static_cast<char16_t>(c + 0x50);
    }
  }
  return key;
}

void MakeNamesUnique(const std::vector<Text*>& names, NameKey sameName, size_t most) {
  // The keys taken, by place: the names' own keys first (where a name is
  // its own key, the name itself: no copy of every name), then the keys of
  // the names made below. A name is changed only when its key was not
  // taken, so every key in the index stays as it is.
  const bool exact = sameName == ExactNameKey;
  std::vector<Text> keys;
  if (!exact) {
    keys.reserve(names.size());
    for (const Text* name : names) keys.push_back(sameName(*name));
  }
  std::deque<Text> madeKeys;
  const auto keyAt = [&](size_t i) -> TextView {
    if (i >= names.size()) return madeKeys[i - names.size()];
    return exact ? TextView(*names[i]) : TextView(keys[i]);
  };
  PlaceIndex<decltype(keyAt)> taken(keyAt, names.size());
  std::vector<Text*> later;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!taken.Add(i)) later.push_back(names[i]);
  }
  const auto take = [&](Text key) {
    madeKeys.push_back(std::move(key));
    if (taken.Add(names.size() + madeKeys.size() - 1)) return true;
    madeKeys.pop_back();
    return false;
  };
  // Each name's next counter, so many equal names cost no more than one pass.
  std::unordered_map<Text, int> nextCounter;
  for (Text* name : later) {
    const Text fitted = FitShownName(*name, most);
    const Text extension = ExtractFileExt(fitted);
    // "name (2).ext"; a name that is all extension (".htaccess", "...")
    // gets its counter at its end.
    const bool keepsExtension = !extension.empty() && extension.find(u'/') == Text::npos &&
                                fitted.find_first_not_of(u'.') < fitted.size() - extension.size();
    const Text stem = keepsExtension ? fitted.substr(0, fitted.size() - extension.size()) : fitted;
    const Text tail = keepsExtension ? extension : Text();
    int& counter = nextCounter.try_emplace(sameName(fitted), 2).first->second;
    Text candidate;
    do {
      candidate = stem + u" (" + ToText(counter++) + u")" + tail;
    } while (!take(sameName(candidate)));
    *name = std::move(candidate);
  }
}

}  // namespace velmora
