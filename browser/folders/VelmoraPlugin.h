// The web folder browser: the one plugin object the host drives.
//
// The host may call from several threads at once (copies on threads of
// their own while the panels list), and again from inside one of its own
// callbacks. So each call keeps what it works on to itself (the listing of
// a find handle, a copy's names and target, a fetched page), and the state
// that calls share sits in a few groups, each behind a lock that is held
// only to read or change it: never across a request, never across a
// callback of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "browser/folders/CopyOperations.h"
#include "browser/folders/FolderEntries.h"
#include "browser/folders/EntryTable.h"
#include "browser/folders/HostLogins.h"
#include "browser/folders/HostStyle.h"
#include "browser/folders/Listings.h"
#include "browser/folders/ObjectBookmark.h"
#include "browser/folders/ObjectHistory.h"
#include "browser/folders/PageLoads.h"
#include "browser/folders/PageState.h"
#include "browser/folders/ServerClock.h"
#include "browser/http/HttpClient.h"
#include "browser/http/SizeQueries.h"
#include "browser/http/UrlMemory.h"
#include "browser/page/FetchedPage.h"
#include "frame/StringList.h"
#include "frame/WfxPlugin.h"

namespace velmora {

// Pages the plugin browses into, unless the setting "LinksExtensions" says
// otherwise (".chtml" twice, as it has always been stored).
extern const char16_t kDefaultLinksExtensions[];
// The address offered at the first "[Connect]".
extern const char16_t kDefaultStartUrl[];
// The message for a language name that is no plain file name.
Text LanguageRefusedMessage(const Text& name);

struct PageLinks;

class TVelmoraPlugin : public TWFXPlugin {
 public:
  // `host`: how the file manager shows names and progress; the one of this
  // platform unless a test plays another.
  explicit TVelmoraPlugin(Env& env, const HostStyle& host = HostStyle::OfThisPlatform());
  ~TVelmoraPlugin() override;

  // --- Lifetime -------------------------------------------------------------
  Text GetPluginName() override;
  void Init();
  void StatusInfo(int32_t InfoStartEnd, int32_t InfoOperation);

  // --- Navigation -----------------------------------------------------------
  int32_t ExecuteFile(uintptr_t MainWin, wfx::WChar* RemoteName, const wfx::WChar* Verb) override;
  bool Delete(const Text& RemoteName) override;

  // --- Listing --------------------------------------------------------------
  uintptr_t FindFirstFile(wfx::FindDataW& FindData, const wfx::WChar* Path) override;
  bool FindNextFile(uintptr_t Handle, wfx::FindDataW& FindData);
  void FindClose(uintptr_t Handle);

  // --- Copies and icons -----------------------------------------------------
  int32_t GetFile(const Text& RemoteName, const Text& LocalName, int32_t CopyFlags = 0);
  int32_t GetIcon(const Text& RemoteName, void*& TheIcon);

  // The name of the page folder's entry that saves the page.
  Text SavePageName() const;
  // How this platform's host shows names and joins copy targets.
  const HostStyle& Host() const { return options_.host; }

 private:
  using Page = TPageState::Page;

  // --- Settings read at load, the same for the plugin's whole life ---------
  struct Options {
    Text links;              // page extensions: " .htm .html ... "
    Text sizeExtensions;     // extensions whose entries' sizes are asked
    size_t sizesInFlight;    // size requests at a time (1 to 8)
    HostStyle host;
  };
  static Options ReadOptions(const TIni& ini, const HostStyle& host);

  // --- What the user browsed: the history, the pages kept for listing, the
  // download [Connect] left pending and the language folder's former name.
  struct Browsing {
    THistory history;
    TPageState pages;
    Text pendingDownload;
    Text formerLanguageFolder;
  };
  template <typename Action>
  auto WithBrowsing(Action&& action) {
    std::lock_guard<std::mutex> lock(browsingMutex_);
    return action(browsing_);
  }

  // What an address answered with when it was no page is remembered per
  // URL, so opening it again asks nothing first. Only a shortcut: a copy or
  // a listing goes by the answer it gets.
  using FileAnswer = velmora::FileAnswer;
  using Fetched = velmora::Fetched;
  // What a panel's listing of a page folder shows: the page, or a page
  // still on its way.
  struct PanelPage {
    Page page;
    std::shared_ptr<PageLoad> loading;
  };
  // Where a download goes: the file the user named (or the host's own copy
  // to view or open), or a folder the file is named in once the answer is
  // in: the answer's own name, else the host's.
  struct DownloadTarget {
    Text path;      // the file, when the user or the host fixed its name
    Text folder;    // else its folder, ending with a separator
    Text hostName;  // and the host's name for it there, made safe
    // The one file the host agreed to replace (its proposal, with the
    // overwrite flag); every other name is only ever written while free.
    Text agreedPath;
    std::optional<FileTime> listedTime;  // the date the entry's listing row showed
  };

  // --- Commands (Navigation.cpp) -------------------------------------------
  int32_t Connect(wfx::WChar* RemoteName);
  // The root's next listing downloads `url` and opens it.
  int32_t PendDownload(wfx::WChar* RemoteName, const Text& url);
  int32_t LoadFromWeb(const Text& target, const Text& remote, wfx::WChar* RemoteName);
  int32_t GoBack(wfx::WChar* RemoteName);
  // Sends the host to the page just fetched: its final address goes into the
  // host's buffer and on the history, and the page is kept for that path.
  int32_t Follow(wfx::WChar* RemoteName, Page page);
  void ChooseLanguage(const Text& name);
  // Stores the address typed at [Connect]; a settings file that cannot be
  // written keeps no one from browsing (the user hears of it once).
  void KeepLastUrl(const Text& url);
  // Shows what a failed command or copy has to say (nothing for a cancel).
  void Report(const std::exception& failure);

  // --- Slow pages (PageLoading.cpp) ----------------------------------------
  // Fetches `url` for the panel's folder `path`. Where the host shows the
  // fetch's progress, on this thread; elsewhere on a thread of its own,
  // waited for a moment: a page not in by then goes on, and `loading`
  // holds it.
  struct PanelFetch {
    std::optional<Fetched> fetched;
    std::shared_ptr<PageLoad> loading;
  };
  PanelFetch FetchForPanel(const Text& path, const Text& url, PageLoad::Arrival arrival);
  // True once `load` has ended, waiting at most the host's wait.
  bool AwaitBriefly(PageLoad& load);
  // A login a server asked for on a thread where nobody could be asked,
  // asked now, on the host's thread, and offered to the client: false when
  // the user gave none.
  bool AskForLogin(const LoginNeeded& needed, Login& given);
  // A command whose page is still on its way sends the host to the folder
  // it is listed in.
  int32_t FollowLoading(wfx::WChar* RemoteName, PageLoad& load);
  // A page fetched for a listing, and what its fetch means to the
  // browsing: a visit goes on the history, going back moves back, an
  // address typed at [Connect] is kept. Throws for a file.
  Page Visited(Fetched fetched, const Text& url, PageLoad::Arrival arrival);
  // The page of a load that ended after its command or listing answered,
  // now listed: what its command would have done is done, what failed is
  // said. An empty page when there is none to show; null when the page is
  // to be fetched again, with the login the user gave just now.
  Page Arrived(const PageLoad& load);
  // The listing of a folder whose page is still on its way.
  EntryTables::Table LoadingTable(const PageLoad& load);
  // Opening an entry of that listing: the folder is listed again, or the
  // load is stopped (the folder then shows an unread page).
  int32_t OpenLoadingEntry(wfx::WChar* RemoteName, const Text& folder, EntryKind kind);

  // --- Listings (Listing.cpp, ListingSizes.cpp) ----------------------------
  std::vector<ListedEntry> RootEntries();
  std::vector<ListedEntry> LanguageEntries();
  // The table a page folder lists, made now or kept from before; null when
  // the listing shows nothing (cancelled, or a failure told to the user).
  EntryTables::Table PageEntries(const Text& path);
  // The page a listing of `path` shows: kept, or fetched now (null when the
  // fetch was cancelled; a failure has been shown, and an empty page
  // lists), or still on its way. A copy's walk (`walk`) reads kept pages,
  // fetches on its own thread and leaves the panel's navigation alone.
  PanelPage PageForListing(const Text& path, bool walk);
  // What the listing of `path` shows of `page`, decided once: every entry's
  // unique name, address, kind, size and date.
  EntryTables::Table MakeTable(const Text& path, const FetchedPage& page);
  void SortByName(std::vector<EntryRow>& rows) const;
  // The links of a page as scanned, at most MostLinks() of them (more: the
  // user is told).
  std::vector<Text> LinksOf(const FetchedPage& page, PageLinks links);
  // The HEAD of one file that tells a listing its server's clock, under way
  // while the listing is built (ListingDates.cpp).
  struct ClockQuestion {
    std::string server;  // "scheme://host:port"; empty: nothing to learn here
    ClockSample sample;  // the asked file's date as its row printed it
    std::future<std::optional<HttpHead>> answer;  // not valid: nothing asked
  };
  // Asks the server of a listing whose dates name no zone, and whose clock
  // is not known yet, for its oldest file, where no size will be asked.
  ClockQuestion AskServerClock(const std::vector<EntryRow>& rows, const Text& base, const std::string& encoding);
  // Sizes and dates of the entries of a page folder, asked all at once;
  // links resolve against `base` and go out in `encoding`.
  void AddSizes(std::vector<EntryRow>& rows, const Text& base, const std::string& encoding, ClockQuestion& clock);
  bool IsSized(const EntryRow& row) const;
  // The dates a listing printed by its server's wall clock, moved to UTC by
  // the server's offset: remembered, else learnt from the answer to `clock`
  // or from `samples` (the sized rows' answers).
  void AddServerDates(std::vector<EntryRow>& rows, const std::vector<ClockSample>& samples, ClockQuestion& clock);
  // An entry with the listing's default size and date.
  ListedEntry Entry(Text name) const;
  // Runs the download [Connect] left pending, if any.
  void RunPendingDownload();

  // --- Folders of server listings (FolderWalks.cpp) ------------------------
  // Whether this thread walks the folders of a copy the user cancelled:
  // its listings then show and ask nothing.
  bool WalkCancelled() const;
  // A folder entry's path listed with a separator at its end, without it.
  static Text WithoutFolderSeparator(Text path);
  // How many entries below its page folder `path` lies: 0 for a page
  // folder. Counted from the path alone, so a walk's depth is known at any
  // number of folders listed.
  static size_t FolderDepth(const Text& path);
  // Where the page of `path` lists in the tree: how deep below its page
  // folder, and the folders above as their pages were listed (the rest of
  // a FolderView, which reads the page alone).
  struct FolderPlace {
    size_t depth = 0;
    std::vector<Text> above;
  };
  FolderPlace PlaceOfFolder(const Text& path);
  // The user cancelled a listing's fetch: inside a copy, the copy stops.
  void ListingCancelled();

  // --- Storage buckets (BucketFolders.cpp) ----------------------------------
  // `page`, and when it is a bucket's listing, with the folder it lists:
  // the rest of its pages fetched as `page` was (a page that does not go on
  // with the listing is an Error).
  Page WithWholeBucket(Page page, const RedirectGuard& mayFollow, BodyProgress* watch);
  // The entries of the bucket folder listed at `path` (the user hears once
  // when it has more than the listing shows).
  std::vector<EntryRow> BucketEntries(const Text& path, const BucketFolder& folder);

  // --- Transfers (Transfers.cpp) -------------------------------------------
  // Fetches an address to open, reporting progress to the host, within the
  // page limits: a page is read whole; an answer that is no page is not
  // read on (its copy fetches it). Throws Error (kind Cancelled when the
  // user stopped it). Its progress goes to `watch`, else to the host.
  Fetched Fetch(const Text& PageUrl, const RedirectGuard& mayFollow = RedirectGuard(), BodyProgress* watch = nullptr);
  // The same for one answer alone: a bucket's listing is not read on.
  Fetched FetchAnswer(const Text& PageUrl, const RedirectGuard& mayFollow, BodyProgress* watch);
  // The same where only a page will do: a file is an error.
  Page GetPage(const Text& PageUrl);
  static Page PageOnly(Fetched fetched, const Text& url);
  // Downloads `FileUrl`, reporting progress; the file gets its name only
  // once the whole body is in, dated by the answer (else the listing), and
  // replaces nothing but `target.agreedPath`: a name taken is numbered.
  // Returns the file written.
  Text GetBinaryFile(const Text& FileUrl, const DownloadTarget& target);
  // Throws when `path` is one of the plugin's own files in its folder
  // (a copy of `what`).
  void RefusePluginsOwnFile(const Text& what, const Text& path) const;
  void Download(const Text& url);

  // --- Addresses (LinkAddresses.cpp) ---------------------------------------
  // The absolute URL of an entry, resolved against its own folder's page
  // (the address that folder's own path names when it was never fetched);
  // the client learns the bytes the address goes to the server as.
  Text LinkURL(const Text& RemoteName);
  // The same URL, for judging the entry only: nothing is learnt.
  Text EntryURL(const Text& RemoteName);
  struct ResolvedEntry {
    Text url;
    Text base;  // what the link was resolved against; empty for a root entry
    Text link;  // the link as its page holds it (whole when the host cut it)
    std::string encoding;
  };
  ResolvedEntry Resolve(const Text& RemoteName);
  // The URL of a link, learning the bytes it goes to the server as.
  Text LearnRequestBytes(const ResolvedEntry& entry);
  bool IsPageFolder(const Text& folder) const;
  // The row an entry's path was listed with, while its folder's table is
  // kept; `row` is null for a name its folder never listed.
  struct ListedRow {
    EntryTables::Table table;
    const EntryRow* row = nullptr;
  };
  ListedRow ListedRowOf(const Text& RemoteName);
  // The page of a folder entry a copy's walk lists: fetched only within the
  // folder above it (null, after one message, for a folder that cannot be
  // listed; null when the user cancelled).
  Page WalkedFolderPage(const ListedRow& folder);

  // --- Copies (CopyOut.cpp) -------------------------------------------------
  int32_t SavePage(const Text& folder, const Text& LocalName, int32_t CopyFlags);
  // The file a copy writes: the host's own name when the user changed it,
  // else `chosenName` in the target's folder. Throws for a target with no
  // folder.
  Text CopyTarget(const Text& LocalName, const Text& item, const Text& chosenName);
  // The same for a download, whose name the answer may give. `agreed`: the
  // host may replace LocalName.
  DownloadTarget CopyDestination(const Text& LocalName, const Text& item, bool agreed);

  const Options options_;
  HostLogins hostLogins_{*this};  // outlives the client that asks it
  std::unique_ptr<HttpClient> HttpCli;
  SizeCache sizeCache_;
  ServerClocks serverClocks_;
  UrlMemory<FileAnswer> fileAnswers_;
  std::unique_ptr<TBookmark> BookMark;
  ListingTable listings_;
  CopyOperations copies_;
  EntryTables tables_;

  std::mutex browsingMutex_;
  Browsing browsing_;

  mutable std::mutex dateMutex_;
  FileTime FileDate;  // the time stamp of listed entries, renewed by Init
  std::atomic<bool> lastUrlNotKept_{false};

  // Last, so that it goes first: its threads use everything above.
  PageLoads loads_;
};

}  // namespace velmora
