// The HTTP transport on WinHTTP: one session per transport (connections and
// cookies live as long as it does), synchronous requests whose bodies are
// read on a thread of their own (WinHttpBodyReader), no automatic
// redirects, the system's proxy settings and certificate checks.
#pragma once

#include <memory>

#include "frame/HttpTransport.h"

namespace velmora {

std::unique_ptr<HttpTransport> NewWinHttpTransport();

}  // namespace velmora
