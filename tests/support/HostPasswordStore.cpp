#include "tests/support/HostPasswordStore.h"

#include <algorithm>

namespace velmora::testing_support {
namespace {

int32_t WFX_CALL Crypt(int32_t pluginNr, int32_t cryptoNr, int32_t mode, wfx::WChar* name, wfx::WChar* password,
                       int32_t maxLen) {
  (void)pluginNr;
  (void)cryptoNr;
  return HostPasswordStore::Instance().OnCrypt(mode, name, password, maxLen);
}

}  // namespace

HostPasswordStore& HostPasswordStore::Instance() {
  static HostPasswordStore store;
  return store;
}

wfx::CryptProc HostPasswordStore::Proc() { return &Crypt; }

void HostPasswordStore::SetMasterPasswordGiven(bool given) {
  std::lock_guard<std::mutex> lock(mutex_);
  masterGiven_ = given;
}

std::map<std::u16string, std::u16string> HostPasswordStore::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<HostPasswordStore::Call> HostPasswordStore::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void HostPasswordStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  calls_.clear();
  masterGiven_ = true;
}

int32_t HostPasswordStore::OnCrypt(int32_t mode, const wfx::WChar* name, wfx::WChar* password, int32_t maxLen) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::u16string key = name ? std::u16string(name) : std::u16string();
  calls_.push_back({mode, key});
  switch (mode) {
    case wfx::FS_CRYPT_SAVE_PASSWORD:
      entries_[key] = password ? std::u16string(password) : std::u16string();
      return wfx::FS_FILE_OK;
    case wfx::FS_CRYPT_LOAD_PASSWORD_NO_UI:
    case wfx::FS_CRYPT_LOAD_PASSWORD: {
      // Without the master password, a silent load finds nothing; one that
      // may ask gets it from the user, as the host's dialog would.
      if (mode == wfx::FS_CRYPT_LOAD_PASSWORD_NO_UI && !masterGiven_) return wfx::FS_FILE_NOTFOUND;
      masterGiven_ = true;
      const auto found = entries_.find(key);
      if (found == entries_.end() || !password || maxLen <= 0) return wfx::FS_FILE_READERROR;
      const size_t units = std::min(found->second.size(), static_cast<size_t>(maxLen - 1));
      std::copy_n(found->second.begin(), units, password);
      password[units] = 0;
      return wfx::FS_FILE_OK;
    }
    case wfx::FS_CRYPT_DELETE_PASSWORD:
      entries_.erase(key);
      return wfx::FS_FILE_OK;
    default:
      return wfx::FS_FILE_NOTSUPPORTED;
  }
}

}  // namespace velmora::testing_support
