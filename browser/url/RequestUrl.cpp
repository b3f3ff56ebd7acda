// URLs as they go on the wire: the bytes of a URL text, the http and https
// addresses a request may go to, and redirect targets resolved the RFC 3986
// way.
#include "browser/url/RequestUrl.h"
#include "frame/Characters.h"

#include <algorithm>

#include "browser/url/DotSegments.h"

namespace velmora {
namespace {


bool IsSchemeChar(char c, bool first) {
  if (first) return IsAsciiLetter(c);
  return IsAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.';
}

bool IsNonAscii(char16_t c) { return c >= 0x80; }

void AppendPercent(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

void AppendPercentAll(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) AppendPercent(out, static_cast<unsigned char>(byte));
}

// Spaces and control characters cannot stand in a request line.
void AppendAsciiForWire(std::string& out, char16_t c) {
  if (c == u' ') {
    out += "%20";
  } else if (c < 0x20 || c == 0x7F) {
    AppendPercent(out, static_cast<unsigned char>(c));
  } else {
    out += static_cast<char>(c);
  }
}


// One character after the other, each in the codec where it has bytes;
// one it lacks goes as the numeric character reference a form would send
// ("&#1092;", percent-encoded), as browsers do.
void AppendEachCharacter(std::string& out, TextView run, const TextConverter& codec) {
  std::string bytes;
  for (size_t i = 0; i < run.size();) {
    const size_t units = (IsHighSurrogate(run[i]) && i + 1 < run.size() && IsLowSurrogate(run[i + 1])) ? 2 : 1;
    const TextView character = run.substr(i, units);
    if (codec.Encode(character, bytes)) {
      AppendPercentAll(out, bytes);
    } else {
      const uint32_t point = units == 2 ? CodePointOf(run[i], run[i + 1]) : run[i];
      out += "%26%23" + std::to_string(point) + "%3B";
    }
    i += units;
  }
}

// ASCII as it stands for the wire; every run of other characters as its
// bytes in `codec` (UTF-8 when there is none), percent-encoded.
void AppendEncoded(std::string& out, TextView text, const TextConverter* codec) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (!IsNonAscii(text[i])) {
      AppendAsciiForWire(out, text[i++]);
      continue;
    }
    // A run of other characters at once: stateful encodings need it whole.
    const size_t end = std::find_if_not(text.begin() + i, text.end(), IsNonAscii) - text.begin();
    const TextView run = text.substr(i, end - i);
    if (codec == nullptr) {
      AppendPercentAll(out, ToUtf8(run));
    } else if (codec->Encode(run, bytes)) {
      AppendPercentAll(out, bytes);
    } else {
      AppendEachCharacter(out, run, *codec);
    }
    i = end;
  }
}

// RFC 3986 components; `has*` tells an empty component from a missing one.
struct UriParts {
  std::string scheme, authority, path, query, fragment;
  bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

UriParts SplitUri(const std::string& s) {
  UriParts p;
  size_t pos = 0;
  size_t colon = s.find(':');
  size_t firstDelim = s.find_first_of("/?#");
  if (colon != std::string::npos && colon > 0 && (firstDelim == std::string::npos || colon < firstDelim)) {
    bool valid = true;
    for (size_t i = 0; i < colon && valid; ++i) valid = IsSchemeChar(s[i], i == 0);
    if (valid) {
      p.hasScheme = true;
      p.scheme = s.substr(0, colon);
      pos = colon + 1;
    }
  }
  if (s.compare(pos, 2, "//") == 0) {
    p.hasAuthority = true;
    size_t end = s.find_first_of("/?#", pos + 2);
    if (end == std::string::npos) end = s.size();
    p.authority = s.substr(pos + 2, end - pos - 2);
    pos = end;
  }
  size_t pathEnd = s.find_first_of("?#", pos);
  if (pathEnd == std::string::npos) pathEnd = s.size();
  p.path = s.substr(pos, pathEnd - pos);
  pos = pathEnd;
  if (pos < s.size() && s[pos] == '?') {
    p.hasQuery = true;
    size_t end = s.find('#', pos);
    if (end == std::string::npos) end = s.size();
    p.query = s.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos < s.size() && s[pos] == '#') {
    p.hasFragment = true;
    p.fragment = s.substr(pos + 1);
  }
  return p;
}

// RFC 3986 section 5.2.3.
std::string MergePaths(const UriParts& base, const std::string& refPath) {
  if (base.hasAuthority && base.path.empty()) return "/" + refPath;
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return refPath;
  return base.path.substr(0, slash + 1) + refPath;
}

std::string JoinUri(const UriParts& p) {
  std::string out;
  if (p.hasScheme) out += p.scheme + ":";
  if (p.hasAuthority) out += "//" + p.authority;
  out += p.path;
  if (p.hasQuery) out += "?" + p.query;
  if (p.hasFragment) out += "#" + p.fragment;
  return out;
}

}  // namespace

bool IsHttpUrl(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return false;
    scheme += AsciiLowerChar(url[i]);
  }
  if (scheme != "http" && scheme != "https") return false;
  if (url.compare(colon + 1, 2, "//") != 0) return false;
  size_t hostStart = colon + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  std::string authority = url.substr(hostStart, hostEnd - hostStart);
  size_t at = authority.rfind('@');
  std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  return !hostPort.empty() && hostPort[0] != ':';
}

std::optional<WireParts> SplitWireUrl(const std::string& url) {
  if (!IsHttpUrl(url)) return std::nullopt;
  WireParts parts;
  const size_t colon = url.find(':');
  for (size_t i = 0; i < colon; ++i) parts.scheme += AsciiLowerChar(url[i]);
  const size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    parts.userInfo = authority.substr(0, at);
    parts.hasUserInfo = true;
    authority.erase(0, at + 1);
  }
  // An IPv6 address in brackets holds colons of its own.
  const size_t bracket = authority[0] == '[' ? authority.find(']') : std::string::npos;
  const size_t portColon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
  parts.host = authority.substr(0, portColon);
  for (char& c : parts.host) c = AsciiLowerChar(c);
  if (portColon != std::string::npos) parts.port = authority.substr(portColon + 1);
  parts.target = url.substr(end);
  if (const size_t hash = parts.target.find('#'); hash != std::string::npos) parts.target.erase(hash);
  if (parts.target.empty() || parts.target[0] != '/') parts.target.insert(0, "/");
  return parts;
}

std::string SiteOf(const std::string& url) {
  const std::optional<WireParts> parts = SplitWireUrl(url);
  if (!parts) return std::string();
  const std::string port = !parts->port.empty() ? parts->port : parts->scheme == "https" ? "443" : "80";
  return parts->scheme + "://" + parts->host + ":" + port;
}

std::string WithoutUserInfo(const std::string& url) {
  if (!IsHttpUrl(url)) return url;
  const size_t start = url.find(':') + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  const size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

std::string WithoutFragment(std::string url) {
  const size_t hash = url.find('#');
  if (hash != std::string::npos) url.erase(hash);
  return url;
}

std::string EncodeUrlText(TextView url, const TextConverter* queryCodec) {
  std::string out;
  out.reserve(url.size());
  // Everything up to the query (scheme, host, path) goes as UTF-8; the
  // query, up to a fragment, in the page's encoding.
  const size_t query = url.find(u'?');
  const size_t fragment = url.find(u'#');
  if (query == TextView::npos || (fragment != TextView::npos && fragment < query)) {
    AppendEncoded(out, url, nullptr);
    return out;
  }
  const size_t queryEnd = fragment == TextView::npos ? url.size() : fragment;
  AppendEncoded(out, url.substr(0, query), nullptr);
  AppendEncoded(out, url.substr(query, queryEnd - query), queryCodec);
  AppendEncoded(out, url.substr(queryEnd), nullptr);
  return out;
}

std::string EncodeRequestUrl(TextView url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    char16_t c = url[i];
    if (c < 0x80) {
      AppendAsciiForWire(out, c);
    } else if (c <= 0xFF) {
      AppendPercent(out, static_cast<unsigned char>(c));
    } else {
      size_t units = (IsHighSurrogate(c) && i + 1 < url.size() && IsLowSurrogate(url[i + 1])) ? 2 : 1;
      for (char byte : ToUtf8(url.substr(i, units))) AppendPercent(out, static_cast<unsigned char>(byte));
      i += units - 1;
    }
  }
  return out;
}

std::string ResolveRedirect(const std::string& base, const std::string& location) {
  UriParts b = SplitUri(base);
  UriParts r = SplitUri(location);
  UriParts t;
  if (r.hasScheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        t.path = RemoveDotSegments(r.path[0] == '/' ? r.path : MergePaths(b, r.path));
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
    }
    t.hasScheme = b.hasScheme;
    t.scheme = b.scheme;
  }
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  return JoinUri(t);
}

}  // namespace velmora
