// How long the module holding this code stays in the process.
#pragma once

namespace velmora {

// From now on nothing unloads the module, the host's dlclose included: it
// stays until the process ends. For a thread of a library inside the module
// that is left running past the call that started it: curl's name look-up,
// let go of when a limit or a cancel ends its exchange. Were the module
// unloaded, libcurl would go with it, and the thread would come back from
// getaddrinfo to code that is gone and take the host down.
// Why keep the module rather than stop the thread: getaddrinfo cannot be
// stopped, and joining it would hold the host for as long as the system's
// resolver likes. Why only then: a module that never left a look-up behind
// unloads whole, as before, however often a host loads it again.
void KeepModuleForProcessLife() noexcept;

}  // namespace velmora
