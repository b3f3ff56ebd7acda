#include "browser/folders/ShownNames.h"

#include <algorithm>
#include <cstdint>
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

TextView WithoutDotSlashes(TextView link) {
  while (link.size() > 2 && link.substr(0, 2) == u"./") link.remove_prefix(2);
  return link;
}

}  // namespace

Text DecodeEscapesForReading(TextView text, const TextConverter* codec) {
  PercentDecoding how;
  how.keepSeparators = true;
  how.otherBytes = codec;
  return DecodePercentEscapes(text, how);
}

bool IsNamedByItsAddress(TextView link) {
  link = WithoutDotSlashes(link);
  return link == u".." || StartsWith(link, u"../");
}

Text ShownNameOfLink(TextView link, TextView url, const TextConverter* codec, const HostStyle& host) {
  Text name;
  if (IsNamedByItsAddress(link)) {
    // The path it reaches on its server; the server's root by its address.
    const TextView path = PathOnwards(url);
    name = DecodeEscapesForReading(path == u"/" ? url : path, codec);
  } else {
    name = DecodeEscapesForReading(WithoutDotSlashes(link), codec);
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

namespace {

// The capitals of ASCII, Latin-1, Greek and Cyrillic: the letters whose
// case the names of web servers differ in.
char16_t CaselessUnit(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
      (c >= 0x410 && c <= 0x42F)) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

// Names the same when their letters folded to lower case are, compared unit
// by unit without a folded copy.
struct CaselessTexts {
  static size_t Hash(TextView text) {
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the folded units
    for (const char16_t c : text) hash = (hash ^ CaselessUnit(c)) * 1099511628211ULL;
    return static_cast<size_t>(hash);
  }
  static bool Same(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (CaselessUnit(a[i]) != CaselessUnit(b[i])) return false;
    }
    return true;
  }
};

// The names taken, by place: the names first, then the names made for the
// later ones that collide (in `made`). A name is changed only when it was
// not taken, so every text the index holds stays as it is.
template <typename Texts>
void MakeUnique(const std::vector<Text*>& names, size_t most) {
  std::deque<Text> made;
  const auto nameAt = [&](size_t i) -> TextView {
    return i < names.size() ? TextView(*names[i]) : TextView(made[i - names.size()]);
  };
  PlaceIndex<decltype(nameAt), Texts> taken(nameAt, names.size());
  std::vector<Text*> later;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!taken.Add(i)) later.push_back(names[i]);
  }
  const auto take = [&](Text name) {
    made.push_back(std::move(name));
    if (taken.Add(names.size() + made.size() - 1)) return true;
    made.pop_back();
    return false;
  };
  // Each name's next counter, so many equal names cost no more than one pass.
  struct Hash {
    size_t operator()(const Text& name) const { return Texts::Hash(name); }
  };
  struct Same {
    bool operator()(const Text& a, const Text& b) const { return Texts::Same(a, b); }
  };
  std::unordered_map<Text, int, Hash, Same> nextCounter;
  for (Text* name : later) {
    const Text fitted = FitShownName(*name, most);
    const Text extension = ExtractFileExt(fitted);
    // "name (2).ext"; a name that is all extension (".htaccess", "...")
    // gets its counter at its end.
    const bool keepsExtension = !extension.empty() && extension.find(u'/') == Text::npos &&
                                fitted.find_first_not_of(u'.') < fitted.size() - extension.size();
    const Text stem = keepsExtension ? fitted.substr(0, fitted.size() - extension.size()) : fitted;
    const Text tail = keepsExtension ? extension : Text();
    int& counter = nextCounter.try_emplace(fitted, 2).first->second;
    Text candidate;
    do {
      candidate = stem + u" (" + ToText(counter++) + u")" + tail;
    } while (!take(candidate));
    *name = made.back();
  }
}

}  // namespace

void MakeNamesUnique(const std::vector<Text*>& names, NameKey sameName, size_t most) {
  if (sameName == NameKey::kCaseless) return MakeUnique<CaselessTexts>(names, most);
  MakeUnique<ExactTexts>(names, most);
}

}  // namespace velmora
