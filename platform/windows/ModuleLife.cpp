#include "platform/windows/ModuleLife.h"

#include <windows.h>

#include <atomic>

namespace velmora {

void KeepModuleForProcessLife() noexcept {
  static std::atomic<bool> kept{false};
  if (kept.exchange(true)) return;
  // The module this function lies in (or the test program it is linked
  // into), pinned: its count of loads no longer matters.
  HMODULE self = nullptr;
  (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&KeepModuleForProcessLife), &self);
}

}  // namespace velmora
