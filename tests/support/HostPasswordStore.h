// The host's password store, as Total Commander and Double Commander keep
// it behind the user's master password: one store for the process (the
// host's, outliving every load of the plugin), reached through a callback of
// the interface's own types, so native and MinGW hosts share it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "frame/WfxTypes.h"

namespace velmora::testing_support {

class HostPasswordStore {
 public:
  static HostPasswordStore& Instance();

  // The callback FsSetCryptCallbackW is handed.
  static wfx::CryptProc Proc();
  // Whether the user has given the master password this run: until then a
  // load without questions finds nothing, and a load with them gives it.
  void SetMasterPasswordGiven(bool given);

  struct Call {
    int32_t mode = 0;
    std::u16string name;
  };
  std::map<std::u16string, std::u16string> Entries() const;
  std::vector<Call> Calls() const;
  void Clear();

  int32_t OnCrypt(int32_t mode, const wfx::WChar* name, wfx::WChar* password, int32_t maxLen);

 private:
  mutable std::mutex mutex_;
  bool masterGiven_ = true;
  std::map<std::u16string, std::u16string> entries_;
  std::vector<Call> calls_;
};

}  // namespace velmora::testing_support
