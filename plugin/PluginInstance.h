// The one plugin object of the loaded module.
#pragma once

#include "browser/folders/VelmoraPlugin.h"

namespace velmora {

// Null before the module is attached and after it is detached.
extern TVelmoraPlugin* PluginInstance;

// Creates the plugin object; false (and no object) when it cannot be built,
// so the host's load fails instead of leaving a module without its object.
bool CreatePluginInstance() noexcept;
// Why the object could not be built (an unreadable settings or language
// file), for a host whose load cannot fail; empty when it was built.
Text PluginLoadFailure();
// Sets PluginInstance to null, then destroys the object.
void DestroyPluginInstance() noexcept;
// At process exit the object is let go without running its destructor: the
// system is tearing down the libraries it would call into.
void AbandonPluginInstance() noexcept;

}  // namespace velmora
