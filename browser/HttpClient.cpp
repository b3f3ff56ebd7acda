#include "browser/HttpClient.h"

#include <algorithm>
#include <utility>

#include "browser/DotSegments.h"
#include "frame/Error.h"

namespace velmora {
namespace {

constexpr int kMaxRedirects = 5;

bool IsRedirect(int status) {
  switch (status) {
    case 300: case 301: case 302: case 303: case 307: case 308:
      return true;
    default:
      return false;
  }
}

char AsciiLowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsSchemeChar(char c, bool first) {
  bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// True for "http://host..." and "https://host..." in any letter case, with a
// non-empty host: the only URLs the transport is given.
bool IsHttpUrl(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return false;
    scheme += AsciiLowerByte(url[i]);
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

constexpr size_t kMostRememberedAddresses = 4096;

bool IsNonAscii(char16_t c) { return c >= 0x80; }

Text Quoted(const std::string& url) { return u"\"" + FromUtf8(url) + u"\""; }

[[noreturn]] void ThrowUnsupported(const std::string& url) {
  throw Error(u"Unsupported URL " + Quoted(url) +
              u": only http and https addresses can be requested.");
}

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

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One character after the other, each in the codec where it has bytes and
// in UTF-8 where not.
void AppendEachCharacter(std::string& out, TextView run, const TextConverter* codec) {
  std::string bytes;
  for (size_t i = 0; i < run.size();) {
    const size_t units = (IsHighSurrogate(run[i]) && i + 1 < run.size() && IsLowSurrogate(run[i + 1])) ? 2 : 1;
    const TextView character = run.substr(i, units);
    if (codec == nullptr || !codec->Encode(character, bytes)) bytes = ToUtf8(character);
    AppendPercentAll(out, bytes);
    i += units;
  }
}

std::string WithoutFragment(std::string url) {
  const size_t hash = url.find('#');
  if (hash != std::string::npos) url.erase(hash);
  return url;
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

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport) : transport_(std::move(transport)) {}

HttpHead HttpClient::Get(TextView url, const std::function<BodySink*(const HttpHead&)>& onHead) {
  return Request(HttpMethod::Get, url, HttpRequestHeaders(), onHead);
}

HttpHead HttpClient::Get(TextView url, const HttpRequestHeaders& headers,
                         const std::function<BodySink*(const HttpHead&)>& onHead) {
  return Request(HttpMethod::Get, url, headers, onHead);
}

HttpHead HttpClient::Head(TextView url) { return Request(HttpMethod::Head, url, HttpRequestHeaders(), nullptr); }

HttpHead HttpClient::Request(HttpMethod method, TextView url, const HttpRequestHeaders& headers,
                             const std::function<BodySink*(const HttpHead&)>& onHead) {
  std::string wire = FirstHop(url);
  // Redirect responses never reach the caller: their bodies are skipped and
  // only the final response's head goes to `onHead`.
  auto headHandler = [&onHead](const HttpHead& head) -> BodySink* {
    if (IsRedirect(head.status) && !head.location.empty()) return nullptr;
    return onHead ? onHead(head) : nullptr;
  };
  for (int redirects = 0;; ++redirects) {
    HttpHead head = transport_->Exchange(method, wire, headers, headHandler);
    std::string next = NextHop(wire, head, redirects);
    if (next.empty()) return head;
    wire = std::move(next);
  }
}

std::string HttpClient::FirstHop(TextView url) const {
  if (url.empty()) throw Error(u"No URL to request: the address is empty.");
  std::string wire = WithoutFragment(RequestBytes(url));
  if (!IsHttpUrl(wire)) ThrowUnsupported(wire);
  return wire;
}

std::string HttpClient::NextHop(const std::string& wire, const HttpHead& head, int redirectsSoFar) {
  if (!IsRedirect(head.status) || head.location.empty()) return std::string();
  if (redirectsSoFar == kMaxRedirects) {
    throw Error(ErrorKind::HttpStatus, u"Too many redirects: " + Quoted(wire) + u" redirects more than " +
                ToText(kMaxRedirects) + u" times in a row.");
  }
  std::string target = WithoutFragment(ResolveRedirect(wire, EncodeRequestUrl(head.location)));
  if (!IsHttpUrl(target)) ThrowUnsupported(target);
  return target;
}

std::vector<std::optional<HttpHead>> HttpClient::HeadAll(const std::vector<Text>& urls, size_t most,
                                                         std::chrono::steady_clock::time_point deadline) {
  std::vector<std::optional<HttpHead>> answers(urls.size());
  std::unique_ptr<HttpHeadBatch> batch;
  try {
    // A batch also for one request at a time: its requests end by the deadline.
    if (!urls.empty()) batch = transport_->NewHeadBatch(most, deadline);
  } catch (const Error&) {
    // No batch to be had: asked one at a time below.
  }
  if (!batch) {
    // One at a time, as Head does; nothing new starts past the deadline.
    for (size_t i = 0; i < urls.size() && std::chrono::steady_clock::now() < deadline; ++i) {
      try {
        answers[i] = Head(urls[i]);
      } catch (const Error&) {
      }
    }
    return answers;
  }
  // Each URL walks its own redirect chain; up to `most` hops are in flight.
  struct Walk {
    std::string wire;
    int redirects = 0;
  };
  std::vector<Walk> walks(urls.size());
  size_t nextUrl = 0, inFlight = 0;
  // A request that cannot start leaves its answer a failure.
  auto add = [&](size_t id) {
    try {
      batch->Add(id, walks[id].wire);
      ++inFlight;
    } catch (const Error&) {
    }
  };
  auto startNext = [&] {
    while (inFlight < most && nextUrl < urls.size() && std::chrono::steady_clock::now() < deadline) {
      const size_t id = nextUrl++;
      try {
        walks[id].wire = FirstHop(urls[id]);
      } catch (const Error&) {
        continue;
      }
      add(id);
    }
  };
  startNext();
  while (inFlight > 0) {
    for (HttpHeadBatch::Done& done : batch->Wait()) {
      --inFlight;
      if (!done.answered) continue;
      Walk& walk = walks[done.id];
      std::string next;
      try {
        next = NextHop(walk.wire, done.head, walk.redirects);
      } catch (const Error&) {
        continue;
      }
      if (next.empty()) {
        answers[done.id] = std::move(done.head);
        continue;
      }
      ++walk.redirects;
      walk.wire = std::move(next);
      add(done.id);
    }
    startNext();
  }
  return answers;
}

void HttpClient::RememberRequestBytes(const Text& url, std::string bytes) {
  auto [entry, added] = requestBytes_.insert_or_assign(url, std::move(bytes));
  if (!added) return;
  requestBytesOrder_.push_back(entry->first);
  if (requestBytesOrder_.size() > kMostRememberedAddresses) {
    requestBytes_.erase(requestBytesOrder_.front());
    requestBytesOrder_.pop_front();
  }
}

std::string HttpClient::RequestBytes(TextView url) const {
  const auto found = requestBytes_.find(Text(url));
  return found != requestBytes_.end() ? found->second : EncodeUrlText(url);
}

std::string EncodeUrlText(TextView url, const TextConverter* codec) {
  std::string out;
  out.reserve(url.size());
  std::string bytes;
  for (size_t i = 0; i < url.size();) {
    if (!IsNonAscii(url[i])) {
      AppendAsciiForWire(out, url[i++]);
      continue;
    }
    // A run of other characters at once: stateful encodings need it whole.
    const size_t end = std::find_if_not(url.begin() + i, url.end(), IsNonAscii) - url.begin();
    const TextView run = url.substr(i, end - i);
    if (codec != nullptr && codec->Encode(run, bytes)) {
      AppendPercentAll(out, bytes);
    } else {
      AppendEachCharacter(out, run, codec);
    }
    i = end;
  }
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
      size_t units = (c >= 0xD800 && c <= 0xDBFF && i + 1 < url.size() && url[i + 1] >= 0xDC00 &&
                      url[i + 1] <= 0xDFFF) ? 2 : 1;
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
