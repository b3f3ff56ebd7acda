// Windows entry procedure: creates the plugin object when the host loads the
// module and destroys it when the host unloads it.
#include <windows.h>

#include "plugin/PluginInstance.h"

namespace {

BOOL DLLEntry(DWORD reason, bool processExiting) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return velmora::CreatePluginInstance() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      if (processExiting) {
        velmora::AbandonPluginInstance();
      } else {
        velmora::DestroyPluginInstance();
      }
      return TRUE;
    default:  // thread attach and detach
      return TRUE;
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  return DLLEntry(reason, reserved != nullptr);
}
