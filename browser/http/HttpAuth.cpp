#include "browser/http/HttpAuth.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "browser/http/Hashes.h"
#include "browser/http/HeaderSyntax.h"

namespace velmora {
namespace {

// The bytes of a text of one character a byte (the header's own form).
std::string BytesOf(TextView text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t c : text) bytes.push_back(static_cast<char>(c & 0xFF));
  return bytes;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A reader of the challenge grammar: auth-scheme [ 1*SP ( token68 /
// #auth-param ) ], challenges and parameters both separated by commas.
class ChallengeReader {
 public:
  explicit ChallengeReader(TextView text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsHeaderSpace(text_[at_])) ++at_;
  }
  void SkipSeparators() {
    while (!AtEnd() && (IsHeaderSpace(text_[at_]) || text_[at_] == u',')) ++at_;
  }
  // Steps past one character that belongs to nothing the grammar knows.
  void SkipOne() { ++at_; }

  TextView Token() {
    const size_t start = at_;
    while (!AtEnd() && IsTokenChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // True when a parameter (token "=") starts here; a token followed by
  // anything else is the next challenge's scheme.
  bool ParameterAhead() const {
    size_t at = at_;
    const size_t start = at;
    while (at < text_.size() && IsTokenChar(text_[at])) ++at;
    if (at == start) return false;
    while (at < text_.size() && IsHeaderSpace(text_[at])) ++at;
    return at < text_.size() && text_[at] == u'=';
  }

  // A parameter's value: a token or a quoted string (escapes undone).
  std::optional<Text> Value() {
    SkipSpace();
    if (AtEnd()) return std::nullopt;
    if (text_[at_] != u'"') {
      const TextView token = Token();
      if (token.empty()) return std::nullopt;
      return Text(token);
    }
    ++at_;
    Text value;
    while (!AtEnd() && text_[at_] != u'"') {
      if (text_[at_] == u'\\' && at_ + 1 < text_.size()) ++at_;
      value.push_back(text_[at_++]);
    }
    if (AtEnd()) return std::nullopt;  // no closing quote
    ++at_;
    return value;
  }

  // A token68 (base64-like credentials data) in place of parameters.
  void SkipToken68() {
    while (!AtEnd() && text_[at_] != u',') ++at_;
  }

  bool Next(char16_t c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

 private:
  TextView text_;
  size_t at_ = 0;
};

struct RawChallenge {
  Text scheme;
  std::vector<std::pair<Text, Text>> params;  // names lower-cased
};

std::vector<RawChallenge> ReadChallenges(TextView header) {
  std::vector<RawChallenge> challenges;
  ChallengeReader reader(header);
  for (reader.SkipSeparators(); !reader.AtEnd(); reader.SkipSeparators()) {
    const TextView scheme = reader.Token();
    if (scheme.empty()) {
      reader.SkipOne();
      continue;
    }
    RawChallenge challenge{AsciiLower(scheme), {}};
    reader.SkipSpace();
    if (!reader.AtEnd() && reader.ParameterAhead()) {
      // Parameters until the next challenge's scheme.
      for (;;) {
        const Text name = AsciiLower(reader.Token());
        reader.SkipSpace();
        reader.Next(u'=');
        const std::optional<Text> value = reader.Value();
        if (!value) break;  // malformed: the rest of the challenge is dropped
        challenge.params.emplace_back(name, *value);
        reader.SkipSpace();
        if (!reader.Next(u',')) break;
        reader.SkipSeparators();
        if (!reader.ParameterAhead()) break;
      }
    } else {
      reader.SkipToken68();
    }
    challenges.push_back(std::move(challenge));
  }
  return challenges;
}

const Text* Param(const RawChallenge& challenge, TextView name) {
  for (const auto& [key, value] : challenge.params) {
    if (key == name) return &value;
  }
  return nullptr;
}

int Strength(const AuthChallenge& c) {
  if (c.scheme == AuthScheme::kBasic) return 0;
  return c.algorithm.rfind("SHA-256", 0) == 0 ? 2 : 1;
}

// Values a challenge hands back in the request's header: a control
// character there (a line break above all) would split the request.
// (Header values are bytes: a character past one byte is none of them.)
bool HasControls(TextView value) {
  return std::any_of(value.begin(), value.end(), [](char16_t c) { return c < 0x20 || c == 0x7F || c > 0xFF; });
}

std::optional<AuthChallenge> Understood(const RawChallenge& raw) {
  for (const auto& param : raw.params) {
    if (HasControls(param.second)) return std::nullopt;
  }
  AuthChallenge challenge;
  if (const Text* realm = Param(raw, u"realm")) challenge.realm = *realm;
  if (raw.scheme == u"basic") return challenge;
  if (raw.scheme != u"digest") return std::nullopt;
  challenge.scheme = AuthScheme::kDigest;
  const Text* nonce = Param(raw, u"nonce");
  if (!nonce || nonce->empty()) return std::nullopt;
  challenge.nonce = BytesOf(*nonce);
  if (const Text* opaque = Param(raw, u"opaque")) {
    challenge.opaque = BytesOf(*opaque);
    challenge.hasOpaque = true;
  }
  if (const Text* algorithm = Param(raw, u"algorithm")) {
    // Names are told apart without regard to case, and sent as RFC 7616
    // spells them.
    const std::string name = UpperAscii(BytesOf(*algorithm));
    if (name == "MD5") {
      challenge.algorithm = "MD5";
    } else if (name == "MD5-SESS") {
      challenge.algorithm = "MD5-sess";
    } else if (name == "SHA-256") {
      challenge.algorithm = "SHA-256";
    } else if (name == "SHA-256-SESS") {
      challenge.algorithm = "SHA-256-sess";
    } else {
      return std::nullopt;
    }
  }
  if (const Text* qop = Param(raw, u"qop")) {
    // A list of options: "auth", "auth-int" or both.
    for (size_t start = 0; start <= qop->size();) {
      size_t end = qop->find(u',', start);
      if (end == Text::npos) end = qop->size();
      if (EqualsIgnoringAsciiCase(TrimHeaderSpace(TextView(*qop).substr(start, end - start)), u"auth")) {
        challenge.qopAuth = true;
      }
      start = end + 1;
    }
    if (!challenge.qopAuth) return std::nullopt;  // auth-int only: the body would have to be hashed
  }
  if (const Text* stale = Param(raw, u"stale")) challenge.stale = EqualsIgnoringAsciiCase(*stale, u"true");
  return challenge;
}

// A quoted string of the header; control characters (none of which a user
// name holds) are left out, so the header stays one line.
std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::vector<AuthChallenge> ParseChallenges(TextView header) {
  std::vector<AuthChallenge> understood;
  for (const RawChallenge& raw : ReadChallenges(header)) {
    if (auto challenge = Understood(raw)) understood.push_back(std::move(*challenge));
  }
  std::stable_sort(understood.begin(), understood.end(),
                   [](const AuthChallenge& a, const AuthChallenge& b) { return Strength(a) > Strength(b); });
  return understood;
}

Text ReadableRealm(TextView realm) {
  const std::string bytes = BytesOf(realm);
  Text readable = FromUtf8(bytes);
  // Bytes that are no UTF-8 are read one character a byte.
  if (ToUtf8(readable) != bytes) readable = Text(realm);
  readable.erase(std::remove_if(readable.begin(), readable.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }),
                 readable.end());
  return readable;
}

std::string BasicCredentials(const Login& login) {
  return "Basic " + Base64(ToUtf8(login.user) + ":" + ToUtf8(login.password));
}

std::string DigestCredentials(const AuthChallenge& challenge, const Login& login, std::string_view method,
                              std::string_view target, const DigestUse& use) {
  const bool sha256 = challenge.algorithm.rfind("SHA-256", 0) == 0;
  const bool session = challenge.algorithm.size() > 5 &&
                       challenge.algorithm.compare(challenge.algorithm.size() - 5, 5, "-sess") == 0;
  const auto hash = [&](const std::string& bytes) { return sha256 ? Sha256Hex(bytes) : Md5Hex(bytes); };
  const std::string user = ToUtf8(login.user);
  const std::string realm = BytesOf(challenge.realm);
  std::string ha1 = hash(user + ":" + realm + ":" + ToUtf8(login.password));
  if (session) ha1 = hash(ha1 + ":" + challenge.nonce + ":" + use.clientNonce);
  const std::string ha2 = hash(std::string(method) + ":" + std::string(target));
  char count[9];
  std::snprintf(count, sizeof count, "%08x", use.count);
  const std::string response = challenge.qopAuth
                                   ? hash(ha1 + ":" + challenge.nonce + ":" + count + ":" + use.clientNonce +
                                          ":auth:" + ha2)
                                   : hash(ha1 + ":" + challenge.nonce + ":" + ha2);
  std::string header = "Digest username=" + Quoted(user) + ", realm=" + Quoted(realm) +
                       ", nonce=" + Quoted(challenge.nonce) + ", uri=" + Quoted(target) +
                       ", algorithm=" + challenge.algorithm + ", response=" + Quoted(response);
  if (challenge.qopAuth) header += ", qop=auth, nc=" + std::string(count) + ", cnonce=" + Quoted(use.clientNonce);
  if (challenge.hasOpaque) header += ", opaque=" + Quoted(challenge.opaque);
  return header;
}

}  // namespace velmora
