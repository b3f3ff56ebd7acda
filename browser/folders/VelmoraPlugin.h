// The web folder browser: the one plugin object the host drives.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/page/FetchedPage.h"
#include "browser/folders/HostStyle.h"
#include "browser/http/HttpClient.h"
#include "browser/folders/ObjectBookmark.h"
#include "browser/folders/ObjectHistory.h"
#include "browser/folders/PageState.h"
#include "browser/http/SizeQueries.h"
#include "frame/WfxPlugin.h"

namespace velmora {

// Pages the plugin browses into, unless the setting "LinksExtensions" says
// otherwise (".chtml" twice, as it has always been stored).
extern const char16_t kDefaultLinksExtensions[];
// The address offered at the first "[Connect]".
extern const char16_t kDefaultStartUrl[];
// The message for a language name that is no plain file name.
Text LanguageRefusedMessage(const Text& name);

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
  // Switches the interface texts to the language file `name` (refused when
  // it is no plain file name) and stores the choice.
  void ChooseLanguage(const Text& name);

  // --- Listing ------------------------------------------------------------
  uint32_t FindFirstFile(wfx::FindDataW& FindData, const wfx::WChar* Path) override;
  bool FindNextFile(wfx::FindDataW& FindData);
  // Chooses the page a page folder shows: kept, or fetched now.
  void OpenPageFolder();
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
  // ResolveLink against the page listed last; the client learns the bytes
  // the address goes to the server as.
  Text LinkURL(const Text& RemoteName);

  // --- Copies, icons, status ----------------------------------------------
  int32_t GetFile(const Text& RemoteName, const Text& LocalName);
  // The name of the page folder's entry that saves the page.
  const Text& SavePageName() const;
  int32_t GetIcon(const Text& RemoteName, void*& TheIcon);
  void StatusInfo(int32_t InfoStartEnd, int32_t InfoOperation);

  std::unique_ptr<HttpClient> HttpCli;
  HttpHead HttpRes;  // head of the last download; its body went to disk
  Text links;
  Text GetSizeExtensions;
  std::unique_ptr<TBookmark> BookMark;
  std::unique_ptr<THistory> History;
  TPageState Pages;
  HostStyle Host = HostStyle::OfThisPlatform();
  bool AbortCopy = false;
  Text URL;
  // Entry sizes, asked per listing and remembered for a while.
  std::unique_ptr<SizeQueries> Sizes;
  size_t SizeQueriesInFlight = SizeQueries::kMostInFlight;
  // The language folder's name before the last switch: the host lists the
  // folder under that name once more right after it.
  Text FormerLanguageFolder;

 private:
  // A path for the host's MAX_PATH buffer must fit whole: a cut path would
  // name another page. Both throw Error when it does not fit.
  static void CheckRemoteNameFits(const Text& path);
  static void WriteRemoteName(wfx::WChar* RemoteName, const Text& path);
  // The answer for an entry's size URL, asked now if the listing has none.
  SizeAnswer EntrySize(const Text& sizeUrl);
  TPageState::Page FetchPage(const Text& pageUrl);
  // The page a listing of the page folder CurrentPath fetches; an error is
  // shown, and the folder then lists its fixed entries only.
  TPageState::Page FetchForListing();
};

}  // namespace velmora
