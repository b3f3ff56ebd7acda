// A link's address, and the bytes it goes to the server as: the characters
// of the link as the bytes the page held for them, the page's own part as
// the page itself was requested.
#include <algorithm>

#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/page/Encodings.h"
#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"

namespace velmora {

bool TVelmoraPlugin::IsPageFolder(const Text& folder) const {
  return folder != u"\\" && folder != u"\\" + Strings->Get(kTextChooseLanguage);
}

Text TVelmoraPlugin::BaseOf(const Text& folder) {
  const auto address = WithBrowsing([&](Browsing& b) { return b.pages.AddressOf(folder); });
  return address ? address->base : PageUrlOf(folder);
}

Text TVelmoraPlugin::LinkURL(const Text& RemoteName) {
  const EntryPath entry = EntryPath::Of(RemoteName);
  if (!IsPageFolder(entry.folder)) return ResolveLink(entry.folder, RemoteName);
  const auto address = WithBrowsing([&](Browsing& b) { return b.pages.AddressOf(entry.folder); });
  const Text base = address ? address->base : PageUrlOf(entry.folder);
  const Text url = ResolveLink(base, u"\\" + entry.item);
  const bool ascii = std::all_of(url.begin(), url.end(), [](char16_t c) { return c < 0x80; });
  if (ascii) return url;

  // Joining the request bytes of the page and of the link gives the request
  // bytes of the result, as joining the texts gives the text: the join only
  // cuts at ASCII separators, and no character's bytes contain one.
  const std::unique_ptr<TextConverter> codec =
      NewCodec(OutputEncoding(address ? address->encoding : std::string("UTF-8")), env());
  const Text pageBytes = FromAscii(HttpCli->RequestBytes(base));
  const Text linkBytes = FromAscii(EncodeUrlText(entry.item, codec.get()));
  std::string bytes = ToUtf8(ResolveLink(pageBytes, u"\\" + linkBytes));
  if (bytes != EncodeUrlText(url)) HttpCli->RememberRequestBytes(url, std::move(bytes));
  return url;
}

}  // namespace velmora
