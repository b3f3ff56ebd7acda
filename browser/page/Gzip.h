// Unpacking gzip-encoded response bodies.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The unpacked bytes of a gzip stream (members one after another are
// joined). Throws Error with a clear message for a corrupt or cut stream.
std::string Gunzip(std::string_view packed);

}  // namespace velmora
