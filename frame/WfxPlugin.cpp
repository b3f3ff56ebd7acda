#include "frame/WfxPlugin.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// The module's folder with its last separator: "\" on Windows, "/" where
// the system's paths use it.
Text FolderOfModule(const Text& module) {
  const size_t separator = module.find_last_of(u"\\/");
  return separator == Text::npos ? Text() : module.substr(0, separator + 1);
}

}  // namespace

TWFXPlugin::TWFXPlugin(Env& env) : env_(env) {
  PathExe = FolderOfModule(GetDLLPathName());
  ini = std::make_unique<TIni>(env_, PathExe + u"velmora.ini");
  Strings = std::make_unique<TLines>(env_);
  const Text language = ini->GetS(u"Language", u"");
  if (language.empty() || TLines::IsLanguageName(language)) {
    Strings->SetLanguage(PathExe + language + u".lng");
  } else {
    // A hand-edited name with a folder part would read and write files
    // outside the module's folder: English it is, and the user is told.
    refusedLanguage_ = language;
    Strings->SetLanguage(PathExe + u".lng");
  }
}

TWFXPlugin::~TWFXPlugin() = default;

void TWFXPlugin::SetHost(int32_t pluginNumber, wfx::ProgressProc progress, wfx::LogProc log,
                         wfx::RequestProc request) {
  std::lock_guard<std::mutex> lock(hostMutex_);
  host_.request = request;
  host_.pluginNumber = pluginNumber;
  host_.progress = progress;
  host_.log = log;
}

void TWFXPlugin::SetPasswordStore(wfx::CryptProc crypt, int32_t cryptoNumber, int32_t flags) {
  (void)flags;  // whether a master password is set: the store asks for it when it must
  std::lock_guard<std::mutex> lock(hostMutex_);
  host_.crypt = crypt;
  host_.cryptoNumber = cryptoNumber;
}

bool TWFXPlugin::HasPasswordStore() const { return Host().crypt != nullptr; }

int32_t TWFXPlugin::Crypt(int32_t mode, const Text& name, Text& secret) {
  const HostCallbacks host = Host();
  if (!host.crypt) return wfx::FS_FILE_NOTSUPPORTED;
  constexpr size_t kSecretUnits = 1024;
  std::vector<wfx::WChar> nameBuffer(name.begin(), name.end());
  nameBuffer.push_back(u'\0');
  std::vector<wfx::WChar> secretBuffer(kSecretUnits, u'\0');
  std::copy_n(secret.begin(), std::min(secret.size(), kSecretUnits - 1), secretBuffer.begin());
  const int32_t answer = host.crypt(host.pluginNumber, host.cryptoNumber, mode, nameBuffer.data(), secretBuffer.data(),
                                    static_cast<int32_t>(kSecretUnits));
  secret.assign(secretBuffer.data(), std::find(secretBuffer.begin(), secretBuffer.end(), u'\0') - secretBuffer.begin());
  return answer;
}

bool TWFXPlugin::StorePassword(const Text& name, const Text& secret) {
  Text kept = secret;
  return Crypt(wfx::FS_CRYPT_SAVE_PASSWORD, name, kept) == wfx::FS_FILE_OK;
}

std::optional<Text> TWFXPlugin::LoadPassword(const Text& name, bool mayAsk) {
  Text secret;
  if (Crypt(wfx::FS_CRYPT_LOAD_PASSWORD_NO_UI, name, secret) == wfx::FS_FILE_OK) return secret;
  secret.clear();
  if (mayAsk && Crypt(wfx::FS_CRYPT_LOAD_PASSWORD, name, secret) == wfx::FS_FILE_OK) return secret;
  return std::nullopt;
}

void TWFXPlugin::DeletePassword(const Text& name) {
  Text none;
  Crypt(wfx::FS_CRYPT_DELETE_PASSWORD, name, none);
}

TWFXPlugin::HostCallbacks TWFXPlugin::Host() const {
  std::lock_guard<std::mutex> lock(hostMutex_);
  return host_;
}

Text TWFXPlugin::TakeRefusedLanguage() {
  std::lock_guard<std::mutex> lock(hostMutex_);
  return std::exchange(refusedLanguage_, Text());
}

void TWFXPlugin::TCShowMessage(const Text& Title, const Text& Message) {
  const HostCallbacks host = Host();
  if (!host.request) return;  // no host callback before FsInitW
  std::array<wfx::WChar, wfx::kInputBufferSize> scratch{};
  host.request(host.pluginNumber, wfx::RT_MsgOK, Title.c_str(), Message.c_str(), scratch.data(),
               wfx::kInputBufferSize);
}

bool TWFXPlugin::Input(const Text& Title, const Text& Question, Text& Value, int32_t InputType) {
  const HostCallbacks host = Host();
  if (!host.request) return false;
  // A longer pre-filled text (a hand-edited setting) is cut to what the
  // buffer holds with its terminator.
  std::array<wfx::WChar, wfx::kInputBufferSize> buffer{};
  const size_t keep = std::min<size_t>(Value.size(), buffer.size() - 1);
  std::copy_n(Value.begin(), keep, buffer.begin());
  const int32_t confirmed = host.request(host.pluginNumber, InputType, Title.c_str(), Question.c_str(),
                                         buffer.data(), wfx::kInputBufferSize);
  const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
  Value.assign(buffer.begin(), end);
  return confirmed != 0;
}

bool TWFXPlugin::Confirm(const Text& Title, const Text& Question) {
  const HostCallbacks host = Host();
  if (!host.request) return false;
  std::array<wfx::WChar, wfx::kInputBufferSize> scratch{};
  return host.request(host.pluginNumber, wfx::RT_MsgYesNo, Title.c_str(), Question.c_str(), scratch.data(),
                      wfx::kInputBufferSize) != 0;
}

int32_t TWFXPlugin::ReportProgress(const Text& source, const Text& target, int32_t percentDone) {
  const HostCallbacks host = Host();
  if (!host.progress) return 0;
  return host.progress(host.pluginNumber, source.c_str(), target.c_str(), percentDone);
}

}  // namespace velmora
