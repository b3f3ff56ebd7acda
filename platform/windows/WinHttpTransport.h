// The HTTP transport on WinHTTP: one session per transport (connections and
// cookies live as long as it does), synchronous requests, no automatic
// redirects, the system's proxy settings and certificate checks.
#pragma once

#include <memory>

#include "frame/HttpTransport.h"

namespace velmora {

std::unique_ptr<HttpTransport> NewWinHttpTransport();

}  // namespace velmora
