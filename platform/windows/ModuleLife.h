// How long the module holding this code stays in the process.
#pragma once

namespace velmora {

// From now on nothing unloads the module, the host's FreeLibrary included:
// it stays until the process ends. For a thread of the module that is left
// running past the exchange that started it: a body's reader stopped inside
// a WinHTTP read, which nothing ends before bytes come or its time-out
// passes (WinHttpBodyReader.h). Were the module unloaded, the thread would
// come back from WinHTTP to code that is gone and take the host down.
// Only then: a module that never left a reader behind unloads whole, as
// before, however often a host loads it again.
void KeepModuleForProcessLife() noexcept;

}  // namespace velmora
