#include "plugin/PluginInstance.h"

#include <exception>
#include <memory>

#include "frame/Error.h"

namespace velmora {

TVelmoraPlugin* PluginInstance = nullptr;

namespace {
std::unique_ptr<TVelmoraPlugin>& Owner() {
  static std::unique_ptr<TVelmoraPlugin> owner;
  return owner;
}
Text& LoadFailure() {
  static Text failure;
  return failure;
}
}  // namespace

bool CreatePluginInstance() noexcept {
  try {
    LoadFailure().clear();
    try {
      Owner() = std::make_unique<TVelmoraPlugin>(SystemEnv());
      PluginInstance = Owner().get();
      return true;
    } catch (const std::exception& error) {
      // An unreadable settings or language file: the load fails cleanly.
      LoadFailure() = u"Velmora cannot start: " + MessageOf(error);
    }
  } catch (...) {
  }
  return false;
}

Text PluginLoadFailure() { return LoadFailure(); }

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
