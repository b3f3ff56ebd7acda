// The web folder browser: the one plugin object the host drives.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/FetchedPage.h"
#include "browser/HttpClient.h"
#include "browser/ObjectBookmark.h"
#include "browser/ObjectHistory.h"
#include "browser/SizeQueries.h"
#include "frame/WfxPlugin.h"

namespace velmora {

// Pages the plugin browses into, unless the setting "LinksExtensions" says
// otherwise (".chtml" twice, as it has always been stored).
extern const char16_t kDefaultLinksExtensions[];
// The address offered at the first "[Connect]".
extern const char16_t kDefaultStartUrl[];

class TVelmoraPlugin : public TWFXPlugin {
 public:
  explicit TVelmoraPlugin(Env& env);
  ~TVelmoraPlugin() override;

  // --- Lifetime -----------------------------------------------------------
  Text GetPluginName() override;
  void Init();

  // --- Navigation -------------------------------------------------------
  int32_t ExecuteFile(uintptr_t MainWin, wfx::WChar* RemoteName, const wfx::WChar* Verb) override;
  bool Delete(const Text& RemoteName) override;
  void Connect(wfx::WChar* RemoteName);
  int32_t LoadFromWeb(Text Name, wfx::WChar* RemoteName);
  void GoBack(wfx::WChar* RemoteName);

  // --- Listing ------------------------------------------------------------
  uint32_t FindFirstFile(wfx::FindDataW& FindData, const wfx::WChar* Path) override;
  bool FindNextFile(wfx::FindDataW& FindData);
  void CreateFileList();
  void RootList(SortedStringList& sl);
  void PageList(SortedStringList& sl);
  void LangList(SortedStringList& sl);
  void BuildFindData(wfx::FindDataW& FD, const Text& FileName);
  // The URL whose size the entry shows, or empty when its size is not asked.
  Text SizeURL(const Text& FileName);
  // Asks the sizes of every entry of FileList at once.
  void AskSizes();
  void ParsePage(SortedStringList& sl, const Text& PageUrl);

  // --- Transfers ----------------------------------------------------------
  FetchedPage GetPage(const Text& PageUrl);
  void GetBinaryFile(const Text& FileUrl, const Text& FileName);
  int64_t GetFileSize(const Text& FileUrl);
  void Download();

  // --- Copies, icons, status ----------------------------------------------
  int32_t GetFile(const Text& RemoteName, const Text& LocalName);
  int32_t GetIcon(const Text& RemoteName, void*& TheIcon);
  void StatusInfo(int32_t InfoStartEnd, int32_t InfoOperation);

  std::unique_ptr<HttpClient> HttpCli;
  HttpHead HttpRes;  // head of the last download; its body went to disk
  Text links;
  Text GetSizeExtensions;
  std::unique_ptr<TBookmark> BookMark;
  std::unique_ptr<THistory> History;
  FetchedPage LastPage;
  bool AbortCopy = false;
  Text URL;
  bool Parsed = false;
  // Entry sizes, asked per listing and remembered for a while.
  std::unique_ptr<SizeQueries> Sizes;
  size_t SizeQueriesInFlight = SizeQueries::kMostInFlight;

 private:
  // A path for the host's MAX_PATH buffer must fit whole: a cut path would
  // name another page. Both throw Error when it does not fit.
  static void CheckRemoteNameFits(const Text& path);
  static void WriteRemoteName(wfx::WChar* RemoteName, const Text& path);
  // Fetches a page into LastPage and sets Parsed.
  void FetchIntoLastPage(const Text& pageUrl);
  // The answer for an entry's size URL, asked now if the listing has none.
  SizeAnswer EntrySize(const Text& sizeUrl);
};

}  // namespace velmora
