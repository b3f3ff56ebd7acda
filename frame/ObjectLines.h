// The interface texts: built-in English, replaced line by line by the
// chosen language file (a file with fewer lines keeps English for the rest).
// Texts may be read on one thread while another switches the language:
// Get hands out copies, made under the lock SetLanguage changes them under.
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "frame/Env.h"
#include "frame/LineList.h"
#include "frame/Text.h"

namespace velmora {

enum TextIndex : int {
  kTextConnect = 0,         // "[Connect]"
  kTextGetUrl = 1,          // "Get URL"
  kTextAddBookmark = 2,     // "[Add to bookmark]"
  kTextLoading = 3,         // "Loading "
  kTextLoadingComplete = 4, // "Loading complete"
  kTextBookmarkAdded = 5,   // "[%s] added to bookmark"
  kTextChooseLanguage = 6,  // "Choose Language"
  kTextSavePage = 7,        // "[Save page]"
  kTextStopLoading = 8,     // "[Stop loading]"
};

// Number of interface texts.
inline constexpr int kTextCount = 9;

class TLines {
 public:
  explicit TLines(const Env& env);

  // Text `index` with every "<br>" turned into CR LF; empty past the last.
  // Prepared once per language, not at each call.
  Text Get(int index) const;
  Text operator[](int index) const { return Get(index); }
  void Put(int index, Text item);
  // Makes the file at `path` the current language; when it does not exist,
  // falls back to English and writes "english.lng" (and
  // "velmora_english.lng" when missing) beside it. Read errors throw.
  void SetLanguage(const Text& path);
  // True when `name` can name a language file in the module's folder: not
  // empty, no folder part, no "..", no drive or stream.
  static bool IsLanguageName(TextView name);

  LineList InternalList;
  LineList List;

 private:
  void RefreshTexts();
  // English texts, written as "english.lng" (and "velmora_english.lng" when
  // missing) into `folder` for translators.
  void UseEnglish(const Text& folder);

  const Env& env_;
  std::mutex switchMutex_;  // held by SetLanguage
  mutable std::mutex mutex_;  // guards texts_
  std::array<Text, kTextCount> texts_;
};

}  // namespace velmora
