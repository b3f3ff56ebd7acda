#include "frame/WfxPlugin.h"

#include <algorithm>
#include <array>
#include <utility>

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
  host_ = HostCallbacks{request, pluginNumber, progress, log};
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

int32_t TWFXPlugin::ReportProgress(const Text& source, const Text& target, int32_t percentDone) {
  const HostCallbacks host = Host();
  if (!host.progress) return 0;
  return host.progress(host.pluginNumber, source.c_str(), target.c_str(), percentDone);
}

}  // namespace velmora
