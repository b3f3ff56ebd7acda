#include "frame/WfxPlugin.h"

#include <algorithm>
#include <array>

namespace velmora {

TWFXPlugin::TWFXPlugin(Env& env) : FileList(env), env_(env) {
  const Text module = GetDLLPathName();
  const size_t slash = module.rfind(u'\\');
  PathExe = slash == Text::npos ? Text() : module.substr(0, slash + 1);
  ini = std::make_unique<TIni>(env_, PathExe + u"velmora.ini");
  Strings = std::make_unique<TLines>(env_);
  const Text language = ini->GetS(u"Language", u"");
  if (language.empty() || TLines::IsLanguageName(language)) {
    Strings->SetLanguage(PathExe + language + u".lng");
  } else {
    // A hand-edited name with a folder part would read and write files
    // outside the module's folder: English it is, and the user is told.
    RefusedLanguage = language;
    Strings->SetLanguage(PathExe + u".lng");
  }
}

TWFXPlugin::~TWFXPlugin() = default;

void TWFXPlugin::TCShowMessage(const Text& Title, const Text& Message) {
  if (!EnterText) return;  // no host callback before FsInitW
  std::array<wfx::WChar, wfx::kInputBufferSize> scratch{};
  EnterText(PluginNumber, wfx::RT_MsgOK, Title.c_str(), Message.c_str(), scratch.data(),
            wfx::kInputBufferSize);
}

bool TWFXPlugin::Input(const Text& Title, const Text& Question, Text& Value, int32_t InputType) {
  if (!EnterText) return false;
  // A longer pre-filled text (a hand-edited setting) is cut to what the
  // buffer holds with its terminator.
  std::array<wfx::WChar, wfx::kInputBufferSize> buffer{};
  const size_t keep = std::min<size_t>(Value.size(), buffer.size() - 1);
  std::copy_n(Value.begin(), keep, buffer.begin());
  const int32_t confirmed = EnterText(PluginNumber, InputType, Title.c_str(), Question.c_str(),
                                      buffer.data(), wfx::kInputBufferSize);
  const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
  Value.assign(buffer.begin(), end);
  return confirmed != 0;
}

int32_t TWFXPlugin::ReportProgress(int32_t percentDone) {
  if (!ProgressBar) return 0;
  return ProgressBar(PluginNumber, RemoteFile.c_str(), LocalFile.c_str(), percentDone);
}

}  // namespace velmora
