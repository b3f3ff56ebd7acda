// The digests and the encoding that logging in to a server takes: MD5 and
// SHA-256 (RFC 1321, FIPS 180-4) for Digest authentication, as lower-case
// hex, and base64 (RFC 4648) for Basic.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::string Md5Hex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);
std::string Base64(std::string_view bytes);

}  // namespace velmora
