// Wine 8's schannel keeps its security handles in one table without a lock,
// and its WinHTTP takes and frees them as a TLS connection opens (the
// credentials and the session, inside WinHttpSendRequest) and as a handle
// closes. Done on several threads at once, that corrupts the table:
// handshakes fail, the heap breaks, a request can hang. Under Wine those
// calls take turns. Wine's synchronous WinHttpSendRequest also reads the
// answer's head, so a turn may last as long as a server takes to answer:
// nobody waits longer than kMostWaitMs for it, then goes on outside it (a
// rare race, against a close held up or requests queued behind one slow
// server). On Windows, WineTlsTurn does nothing. The turn is a mutex named
// after the process, one for every module in it that uses WinHTTP (the
// plugin and a host built with this header).
#pragma once

#include <windows.h>

#include <string>

namespace velmora {

class WineTlsTurn {
 public:
  WineTlsTurn() : turn_(Turn()) {
    if (turn_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(turn_, kMostWaitMs);
    // An abandoned turn (its holder's thread ended) is ours all the same.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) turn_ = nullptr;
  }
  ~WineTlsTurn() {
    if (turn_ != nullptr) ReleaseMutex(turn_);
  }
  WineTlsTurn(const WineTlsTurn&) = delete;
  WineTlsTurn& operator=(const WineTlsTurn&) = delete;

 private:
  // A handshake over loopback takes a few milliseconds; a turn held longer
  // is a server's slow answer.
  static constexpr DWORD kMostWaitMs = 1000;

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
