#include "frame/ObjectLines.h"

#include <exception>

#include "frame/Error.h"

namespace velmora {
namespace {

// The folder part of a path, its separator included. The plugin passes
// paths with backslashes; a '/' is accepted too for native paths.
Text FolderOf(const Text& path) {
  const size_t at = path.find_last_of(u"\\/");
  return at == Text::npos ? Text() : path.substr(0, at + 1);
}

}  // namespace

TLines::TLines(const Env& env) : env_(env) {
  InternalList.lines = {
      u"[Connect]",        u"Get URL",
      u"[Add to bookmark]", u"Loading ",
      u"Loading complete", u"[%s] added to bookmark",
      u"Choose Language",  u"[Save page]",
      u"[Stop loading]",
  };
  RefreshTexts();
}

Text TLines::Get(int index) const {
  if (index < 0 || index >= kTextCount) return Text();
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_[static_cast<size_t>(index)];
}

void TLines::RefreshTexts() {
  std::array<Text, kTextCount> texts;
  for (size_t at = 0; at < texts.size(); ++at) {
    const Text& text = List.lines.size() > at ? List.lines[at] : InternalList.lines[at];
    texts[at] = ReplaceAll(text, u"<br>", u"\r\n");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  texts_ = std::move(texts);
}

void TLines::Put(int index, Text item) {
  if (index >= 0 && static_cast<size_t>(index) < List.lines.size()) List.lines[index] = std::move(item);
  RefreshTexts();
}

void TLines::SetLanguage(const Text& path) {
  // One switch at a time; readers see the old texts until the new ones
  // are ready.
  std::lock_guard<std::mutex> switching(switchMutex_);
  try {
    List.LoadFromFile(env_, path);
  } catch (const Error& error) {
    if (error.Kind() != ErrorKind::NotFound) throw;
    UseEnglish(FolderOf(path));
  }
  RefreshTexts();
}

void TLines::UseEnglish(const Text& folder) {
  List.lines = InternalList.lines;
  // The English files are a template for translators; failing to write
  // them must not keep the plugin from working.
  try {
    List.SaveToFile(env_, folder + u"english.lng");
    const Text own = folder + u"velmora_english.lng";
    if (!env_.FileExists(own)) List.SaveToFile(env_, own);
  } catch (const std::exception&) {
  }
}

bool TLines::IsLanguageName(TextView name) {
  if (name.empty() || Contains(name, u"..")) return false;
  for (const char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c < 0x20) return false;
  }
  return true;
}

}  // namespace velmora
