// Entry of the Linux module: the plugin object is made when the host loads
// the library and destroyed when it unloads it. A failed construction
// leaves PluginInstance null; every export then answers its failure value.
#include <cstdlib>

#include "plugin/PluginInstance.h"

namespace {

void ReleasePlugin() { velmora::DestroyPluginInstance(); }

__attribute__((constructor)) void LoadPlugin() {
  velmora::CreatePluginInstance();
  // At process exit the exit handlers run before the library destructors,
  // and they would destroy the object's owner first. This handler,
  // registered after that owner, runs before it (and at unload as well).
  std::atexit(&ReleasePlugin);
}

// Unload through dlclose: runs before the exit handlers of this library.
// Destroying twice is harmless; the second call finds nothing.
__attribute__((destructor)) void UnloadPlugin() { velmora::DestroyPluginInstance(); }

}  // namespace
