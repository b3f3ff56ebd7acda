// A link's address, and the bytes it goes to the server as: the characters
// of the link as the bytes the page held for them, the page's own part as
// the page itself was requested.
#include <algorithm>

#include "browser/page/Encodings.h"
#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/url/UnitStrings.h"

namespace velmora {

Text TVelmoraPlugin::LinkURL(const Text& RemoteName) {
  const Text url = ResolveLink(CurrentPath, RemoteName);
  const bool pageFolder = CurrentPath != u"\\" && CurrentPath != u"\\" + Strings->Get(kTextChooseLanguage);
  const bool inFolder = RemoteName.rfind(u'\\') != 0 && RemoteName.rfind(u'\\') != Text::npos;
  const bool ascii = std::all_of(url.begin(), url.end(), [](char16_t c) { return c < 0x80; });
  if (!pageFolder || !inFolder || ascii) return url;

  // Joining the request bytes of the page and of the link gives the request
  // bytes of the result, as joining the texts gives the text: the join only
  // cuts at ASCII separators, and no character's bytes contain one.
  const std::unique_ptr<TextConverter> codec = NewCodec(OutputEncoding(Pages.LastPage().encoding), env());
  const Text pageBytes = FromAscii(HttpCli->RequestBytes(TextAfterLast(CurrentPath, u'\\')));
  const Text linkBytes = FromAscii(EncodeUrlText(RemoteItemName(RemoteName), codec.get()));
  std::string bytes = ToUtf8(ResolveLink(pageBytes, u"\\" + linkBytes));
  if (bytes != EncodeUrlText(url)) HttpCli->RememberRequestBytes(url, std::move(bytes));
  return url;
}

}  // namespace velmora
