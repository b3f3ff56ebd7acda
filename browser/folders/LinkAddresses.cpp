// A link's address, and the bytes it goes to the server as: the characters
// of the link as the bytes the page held for them, the page's own part as
// the page itself was requested.
#include <algorithm>

#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/page/Encodings.h"
#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "frame/WfxTypes.h"

namespace velmora {
namespace {

// A name the host got cut, in a listing's record or in its own path buffer,
// stands for the first long link of the page that begins with it.
Text UncutName(const std::vector<Text>* longLinks, const Text& item, size_t pathLength) {
  const size_t full = wfx::kMaxPath - 1;
  if (!longLinks || item.empty() || (item.size() < full && pathLength < full)) return item;
  for (const Text& link : *longLinks) {
    if (StartsWith(link, item)) return link;
  }
  return item;
}

}  // namespace

bool TVelmoraPlugin::IsPageFolder(const Text& folder) const {
  return folder != u"\\" && folder != u"\\" + Strings->Get(kTextChooseLanguage);
}

TVelmoraPlugin::ResolvedEntry TVelmoraPlugin::Resolve(const Text& RemoteName) {
  const EntryPath entry = EntryPath::Of(RemoteName);
  // A root entry is an address in itself (a bookmark, a followed page).
  if (!IsPageFolder(entry.folder)) return {entry.item, Text(), entry.item, "UTF-8"};
  // A folder not fetched yet (a link entered as a folder) is the link its
  // own path names; the recursion ends at the root, one level per "\".
  const auto address = WithBrowsing([&](Browsing& b) { return b.pages.AddressOf(entry.folder); });
  ResolvedEntry resolved;
  resolved.base = address ? address->base : LinkURL(entry.folder);
  resolved.link = folderLinks_.LinkOf(RemoteName);  // a folder entry stands for its link
  if (resolved.link.empty()) {
    resolved.link = UncutName(address ? address->longLinks.get() : nullptr, entry.item, RemoteName.size());
  }
  resolved.url = ResolveLink(resolved.base, u"\\" + resolved.link);
  resolved.encoding = address ? address->encoding : std::string("UTF-8");
  return resolved;
}

Text TVelmoraPlugin::EntryURL(const Text& RemoteName) { return Resolve(RemoteName).url; }

Text TVelmoraPlugin::LinkURL(const Text& RemoteName) {
  const ResolvedEntry entry = Resolve(RemoteName);
  const bool ascii = std::all_of(entry.url.begin(), entry.url.end(), [](char16_t c) { return c < 0x80; });
  if (ascii || entry.base.empty()) return entry.url;

  // Joining the request bytes of the page and of the link gives the request
  // bytes of the result, as joining the texts gives the text: the join only
  // cuts at ASCII separators, and no character's bytes contain one.
  const std::unique_ptr<TextConverter> codec = NewCodec(OutputEncoding(entry.encoding), env());
  const Text pageBytes = FromAscii(HttpCli->RequestBytes(entry.base));
  const Text linkBytes = FromAscii(EncodeUrlText(entry.link, codec.get()));
  std::string bytes = ToUtf8(ResolveLink(pageBytes, u"\\" + linkBytes));
  if (bytes != EncodeUrlText(entry.url)) HttpCli->RememberRequestBytes(entry.url, std::move(bytes));
  return entry.url;
}

}  // namespace velmora
