// Wine 8's schannel keeps its security handles in one table without a lock,
// and its WinHTTP takes and frees them as a TLS connection opens (the
// credentials and the session, inside WinHttpSendRequest) and as a handle
// closes. Done on several threads at once, that corrupts the table:
// handshakes fail, the heap breaks, a request can hang. Under Wine those
// calls take turns; every wait for a server stays outside the turn, so
// requests still wait side by side. On Windows, WineTlsTurn does nothing.
// The turn is a mutex named after the process, one for every module in it
// that uses WinHTTP (the plugin and a host built with this header).
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

class WineTlsTurn {
 public:
  WineTlsTurn() : turn_(Turn()) {
    if (turn_ != nullptr && WaitForSingleObject(turn_, INFINITE) != WAIT_OBJECT_0) turn_ = nullptr;
  }
  ~WineTlsTurn() {
    if (turn_ != nullptr) ReleaseMutex(turn_);
  }
  WineTlsTurn(const WineTlsTurn&) = delete;
  WineTlsTurn& operator=(const WineTlsTurn&) = delete;

 private:
  // Null outside Wine. Opened once and kept for the process's life.
  static HANDLE Turn() {
    static const HANDLE turn = [] {
      HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
      if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return HANDLE{nullptr};
      const std::wstring name = L"Local\\velmora-wine-tls-" + std::to_wstring(GetCurrentProcessId());
      return CreateMutexW(nullptr, FALSE, name.c_str());
    }();
    return turn;
  }

  HANDLE turn_;
};

}  // namespace velmora
