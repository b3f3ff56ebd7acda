// The HTTP transport on libcurl: one easy handle per transport, so that
// connections and the in-memory cookie store live as long as it does. No
// automatic redirects, no content decoding, the environment's proxy and the
// system's certificate checks.
#pragma once

#include <memory>

#include "frame/HttpTransport.h"

namespace velmora {

std::unique_ptr<HttpTransport> NewCurlTransport();

}  // namespace velmora
