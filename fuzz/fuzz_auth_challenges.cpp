// WWW-Authenticate values as any server could send them: parsing never
// fails, what it understands is complete, and the credentials that answer
// it are one header line (nothing a server sends can split the request).
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/http/HttpAuth.h"
#include "fuzz/fuzz_input.h"

using namespace velmora;

namespace {

void CheckOneLine(const std::string& header) {
  for (const char c : header) VELMORA_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text value = fuzz::DecodeInput(data, size);
  for (const AuthChallenge& challenge : ParseChallenges(value)) {
    if (challenge.scheme == AuthScheme::kDigest) {
      VELMORA_FUZZ_CHECK(!challenge.nonce.empty());
      VELMORA_FUZZ_CHECK(challenge.algorithm == "MD5" || challenge.algorithm == "MD5-sess" ||
                         challenge.algorithm == "SHA-256" || challenge.algorithm == "SHA-256-sess");
      CheckOneLine(DigestCredentials(challenge, {u"user", u"pass"}, "GET", "/a?b", {"cnonce", 7}));
    } else {
      CheckOneLine(BasicCredentials({u"user", u"pass"}));
    }
    for (const char16_t c : ReadableRealm(challenge.realm)) VELMORA_FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  }
  return 0;
}
