#include "plugin/PluginInstance.h"

#include <memory>

namespace velmora {

TVelmoraPlugin* PluginInstance = nullptr;

namespace {
std::unique_ptr<TVelmoraPlugin>& Owner() {
  static std::unique_ptr<TVelmoraPlugin> owner;
  return owner;
}
}  // namespace

bool CreatePluginInstance() noexcept {
  try {
    Owner() = std::make_unique<TVelmoraPlugin>(SystemEnv());
    PluginInstance = Owner().get();
    return true;
  } catch (...) {
    // An unreadable settings or language file: the load fails cleanly.
    return false;
  }
}

void DestroyPluginInstance() noexcept {
  std::unique_ptr<TVelmoraPlugin> object = std::move(Owner());
  PluginInstance = nullptr;
  object.reset();
}

void AbandonPluginInstance() noexcept {
  PluginInstance = nullptr;
  (void)Owner().release();
}

}  // namespace velmora
