// The bookmarks: a sorted, case-insensitively unique list stored as one
// ";"-delimited, quoted value, the setting "Bookmark".
#pragma once

#include <mutex>
#include <vector>

#include "frame/StringList.h"
#include "frame/Text.h"

namespace velmora {

class TWFXPlugin;

// The delimited form of the setting, both ways.
std::vector<Text> ParseDelimitedText(TextView value);
Text FormatDelimitedText(const std::vector<Text>& items);

// Safe to use from several threads: the list changes and is saved under
// one lock, and the confirmation is shown outside it.
class TBookmark {
 public:
  // Reads the setting "Bookmark" of the plugin's settings.
  explicit TBookmark(TWFXPlugin& plugin);

  // Stores `URL` (";" written as "%3B"), confirms it to the user and saves.
  void Add(const Text& URL);
  // Removes the bookmark equal to `URL` if any, and saves in every case;
  // true when there was one.
  bool Delete(const Text& URL);
  // The bookmarks in their order, and whether one equals `name`.
  std::vector<Text> Items() const;
  bool Holds(TextView name) const;

 private:
  void Save();

  TWFXPlugin& plugin_;
  mutable std::mutex mutex_;
  SortedStringList BMList;
};

}  // namespace velmora
