// Small helpers shared by the scenario files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PluginDriver.h"

namespace velmora::scenarios {

inline const U16 kRoot = u"\\";
inline const U16 kConnect = u"[Connect]";
inline const U16 kAddBookmark = u"[Add to bookmark]";
inline const U16 kLanguages = u"Choose Language";

// Whether the host's file names ignore letter case (Windows): two links
// that differ only in case are then listed "readme" and "readme (2)".
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif
// Whether the host shows a progress window for the page fetches of its
// listings and commands (the Windows file managers). Double Commander shows
// none for them: there a page fetch reports nothing, and a page that takes
// long goes on in the background.
#ifdef _WIN32
inline constexpr bool kHostShowsFetchProgress = true;
#else
inline constexpr bool kHostShowsFetchProgress = false;
#endif
// The progress reports one page fetch gives the host.
inline constexpr size_t kPageFetchReports = kHostShowsFetchProgress ? 1 : 0;

// The name a second link of the same name as `first` but for its case
// `second` is listed by.
inline U16 CaseTwin(const U16& second) {
  if (!kNamesIgnoreCase) return second;
  const size_t dot = second.rfind(u'.');
  return dot == U16::npos || dot == 0 ? second + u" (2)" : second.substr(0, dot) + u" (2)" + second.substr(dot);
}

// The longest name an entry of the folder `folderPath` is listed by when it
// had to be cut: a record holds 259 units, and a Windows host hands the
// whole path over in 259 units (less room for a counter, " (99999)").
inline size_t MostCutName(const U16& folderPath) {
#ifdef _WIN32
  const size_t most = folderPath.size() + 2 + 40 >= 260 ? 40 : 260 - folderPath.size() - 2;
  return (most < 259 ? most : 259) - 8;
#else
  (void)folderPath;
  return 259 - 8;
#endif
}

// Result codes of the host interface.
enum : int {
  kExecOk = 0, kExecError = 1, kExecYourself = -1, kExecSymlink = -2,
  kFileOk = 0, kFileExists = 1, kFileReadError = 3, kFileWriteError = 4, kFileUserAbort = 5, kFileNotSupported = 6,
  kCopyOverwrite = 1, kCopyResume = 2,
  kIconDefault = 0, kIconExtracted = 1,
  kRequestUrl = 7, kRequestMessage = 8,
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The sample site folder of the sources (tests/site).
std::filesystem::path SiteDir();

// Answers the URL question with `url` and opens "[Connect]".
// `connect` is the root entry's name in the current language.
Exec ConnectTo(PluginDriver& driver, const U16& url, const U16& connect = kConnect);
// Connects to `url` and lists the page folder it leads to.
Listing Visit(PluginDriver& driver, const U16& url, const U16& connect = kConnect);

// A host's walk of a folder copy: list the folder, go into every folder
// entry, copy every file into the local folder of the same place.
struct Walk {
  size_t deepest = 0;
  size_t folders = 0;
  size_t listed = 0;  // folders whose listing gave a handle
  size_t files = 0;
  size_t failed = 0;
};
void CopyFolder(PluginDriver& d, const U16& path, const std::filesystem::path& local, size_t depth, Walk& walk);

// True when `names` holds every one of `expected` in that relative order.
::testing::AssertionResult InOrder(const std::vector<U16>& names, const std::vector<U16>& expected);
// How many times the test server has seen `requestLine` ("GET /site/a.htm");
// every host's runner starts it with the request log this reads.
size_t RequestsSeen(const TestServer& server, const std::string& requestLine);
// The messages shown (request type 8) since the records were cleared.
std::vector<Request> Messages(const PluginDriver& driver);
// The texts of those messages, one a line, for a failure's output.
std::string MessageTexts(const PluginDriver& driver);

}  // namespace velmora::scenarios
