// Logging in to a server that answers 401, or a proxy that answers 407: the
// challenges of its WWW-Authenticate (Proxy-Authenticate) header, and the
// credentials that answer one (RFC 9110 section 11; Basic, RFC 7617;
// Digest, RFC 7616). Header values come as the transport hands them: one
// character a byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/Text.h"

namespace velmora {

enum class AuthScheme { kBasic, kDigest };

struct AuthChallenge {
  AuthScheme scheme = AuthScheme::kBasic;
  Text realm;  // one character a byte, as sent
  // Digest only.
  std::string nonce;
  std::string opaque;
  bool hasOpaque = false;
  std::string algorithm = "MD5";  // MD5, MD5-sess, SHA-256 or SHA-256-sess
  bool qopAuth = false;           // the server offers qop "auth"
  bool stale = false;             // the nonce ran out, the login did not fail
};

// The challenges of a header that the plugin can answer, the strongest
// first: Digest with SHA-256, Digest with MD5, then Basic; unknown schemes
// and algorithms, a Digest challenge without a nonce or one that offers
// only "auth-int" are left out. Never throws; hostile input gives nothing.
std::vector<AuthChallenge> ParseChallenges(TextView header);

// The realm as a user reads it: its bytes as UTF-8 where they are, else
// one character a byte; control characters dropped.
Text ReadableRealm(TextView realm);

struct Login {
  Text user;
  Text password;
};

// What one use of a Digest login adds: the client's nonce and the count of
// requests made with the server's nonce so far (1 for the first).
struct DigestUse {
  std::string clientNonce;
  uint32_t count = 1;
};

// "Basic <base64>" of user:password in UTF-8.
std::string BasicCredentials(const Login& login);
// "Digest username=..., response=..." for a request of `method` to
// `target` (the request target: path and query).
std::string DigestCredentials(const AuthChallenge& challenge, const Login& login, std::string_view method,
                              std::string_view target, const DigestUse& use);

}  // namespace velmora
