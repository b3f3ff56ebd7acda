// URLs as they go on the wire: the bytes a URL text is sent as, which URLs
// a request may go to, and redirect targets.
#pragma once

#include <optional>
#include <string>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

// True for "http://host..." and "https://host..." in any letter case, with a
// non-empty host: the only URLs a request is made for.
bool IsHttpUrl(const std::string& url);
// The URL without its "#" and what follows: fragments stay with the client.
std::string WithoutFragment(std::string url);

// The parts of an http or https URL of IsHttpUrl, as they go on the wire.
struct WireParts {
  std::string scheme;    // lower-case
  std::string userInfo;  // "user" or "user:password" before the "@", as written
  bool hasUserInfo = false;
  std::string host;      // lower-case; an IPv6 address keeps its brackets
  std::string port;      // as written; empty when the URL names none
  std::string target;    // the path and the query, "/" when the URL has none
};
// Nothing for a URL IsHttpUrl refuses.
std::optional<WireParts> SplitWireUrl(const std::string& url);
// Who a request goes to: "scheme://host:port", the port written out
// (80, 443 when the URL names none); empty for a URL IsHttpUrl refuses.
std::string SiteOf(const std::string& url);
// The URL without its user name and password: they never go on the wire.
std::string WithoutUserInfo(const std::string& url);

// The bytes of a URL text (or of a link, relative or not) as browsers send
// it: ASCII as it stands (spaces and control characters percent-escaped);
// every other character percent-escaped as its UTF-8 bytes, except in the
// query, where it goes as its bytes in `queryCodec` (the page's encoding),
// or as "&#N;" when that encoding lacks it. No codec: UTF-8 throughout.
std::string EncodeUrlText(TextView url, const TextConverter* queryCodec = nullptr);

// A Location header (one character per byte) as it goes on the wire:
// U+0080..U+00FF as that byte percent-encoded, higher characters as their
// UTF-8 bytes percent-encoded, spaces as %20, every other ASCII character
// unchanged.
std::string EncodeRequestUrl(TextView url);
// Resolves a Location header against the URL it came from (RFC 3986).
std::string ResolveRedirect(const std::string& base, const std::string& location);

}  // namespace velmora
