// The HTTP transport on libcurl: one easy handle per transport, so that
// connections and the in-memory cookie store live as long as it does. No
// automatic redirects, no content decoding, the environment's proxy and the
// system's certificate checks.
#pragma once

#include <memory>
#include <string>

#include "frame/HttpTransport.h"

namespace velmora {

std::unique_ptr<HttpTransport> NewCurlTransport();
// A transport that trusts only the authorities of the PEM file `caFile` in
// place of the system's: for servers of a private authority.
std::unique_ptr<HttpTransport> NewCurlTransport(const std::string& caFile);

}  // namespace velmora
