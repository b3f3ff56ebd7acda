#include "platform/posix/ModuleLife.h"

#include <dlfcn.h>

#include <atomic>

namespace velmora {

void KeepModuleForProcessLife() noexcept {
  static std::atomic<bool> kept{false};
  if (kept.exchange(true)) return;
  // The file this function came from: the module as the host loaded it (or
  // the test program it is linked into).
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&KeepModuleForProcessLife), &self) == 0 || self.dli_fname == nullptr) return;
  // RTLD_NOLOAD finds the module already loaded instead of loading it;
  // RTLD_NODELETE marks it as never unloaded. The handle is never closed.
  (void)dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace velmora
