#include "browser/url/AddressLogin.h"

#include "browser/url/PercentDecoding.h"

namespace velmora {

AddressLogin TakeLoginOutOf(const Text& address) {
  AddressLogin taken{address, std::nullopt, std::nullopt};
  const size_t slashes = address.find(u"://");
  if (slashes == Text::npos) return taken;
  const size_t start = slashes + 3;
  size_t end = address.find_first_of(u"/?#", start);
  if (end == Text::npos) end = address.size();
  const size_t at = address.rfind(u'@', end == 0 ? 0 : end - 1);
  if (at == Text::npos || at < start) return taken;
  const TextView userInfo = TextView(address).substr(start, at - start);
  const size_t colon = userInfo.find(u':');
  if (colon == TextView::npos) return taken;  // a user name alone stays: it is no secret
  taken.user = DecodePercentEscapes(userInfo.substr(0, colon));
  taken.password = DecodePercentEscapes(userInfo.substr(colon + 1));
  const Text user(userInfo.substr(0, colon));
  taken.address = address.substr(0, start) + (user.empty() ? Text() : user + u"@") + address.substr(at + 1);
  return taken;
}

}  // namespace velmora
