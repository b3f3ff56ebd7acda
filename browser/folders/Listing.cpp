// Folder listings: the root, a page and the language folder, each built
// whole for its own find handle and handed to the host record by record.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "browser/folders/FolderLimit.h"
#include "browser/folders/NameOrder.h"
#include "browser/folders/RemotePath.h"
#include "browser/folders/ShownNames.h"
#include "browser/page/Encodings.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/page/LinkScanner.h"
#include "browser/page/PageLimit.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

namespace {

void Clear(FindDataW& record) { std::memset(&record, 0, sizeof record); }

std::vector<ListedEntry> Entries(const SortedStringList& names, const std::function<ListedEntry(Text)>& entry) {
  std::vector<ListedEntry> entries;
  entries.reserve(names.Count());
  for (const Text& name : names.Items()) entries.push_back(entry(name));
  return entries;
}

}  // namespace

uintptr_t TVelmoraPlugin::FindFirstFile(FindDataW& FindData, const WChar* Path) {
  Clear(FindData);
  Text path = WithoutFolderSeparator(Path ? Text(Path) : Text());
  const Text languages = u"\\" + Strings->Get(kTextChooseLanguage);
  // Right after a switch the host lists the language folder under the name
  // it had before.
  if (WithBrowsing([&](Browsing& b) {
        return b.pages.RightAfterCommand() && !b.formerLanguageFolder.empty() && path == b.formerLanguageFolder;
      })) {
    path = languages;
  }
  std::vector<ListedEntry> entries;
  EntryTables::Table table;
  if (path == u"\\" || path == languages || path == u"\\" + Strings->Get(kTextConnect)) {
    WithBrowsing([&](Browsing& b) { b.pages.ListedOther(path); });
    // "[Connect]" is an entry of the root, not a folder: nothing to list.
    if (path == u"\\") entries = RootEntries();
    if (path == languages) entries = LanguageEntries();
  } else if (!WalkCancelled()) {
    table = PageEntries(path);
  }
  uintptr_t handle = kInvalidHandle;
  if (table && !table->Rows().empty()) {
    FillFindData(FindData, table->Rows().front().listed);
    handle = listings_.Open(std::move(table));
  } else if (!entries.empty()) {
    FillFindData(FindData, entries.front());
    handle = listings_.Open(std::move(entries));
  }
  RunPendingDownload();
  return handle;
}

bool TVelmoraPlugin::FindNextFile(uintptr_t Handle, FindDataW& FindData) {
  Clear(FindData);
  if (listings_.Next(Handle, FindData)) return true;
  WithBrowsing([](Browsing& b) { b.pages.WalkEnded(TPageState::Clock::now()); });
  return false;
}

void TVelmoraPlugin::FindClose(uintptr_t Handle) { listings_.Close(Handle); }

ListedEntry TVelmoraPlugin::Entry(Text name) const {
  ListedEntry entry;
  entry.name = std::move(name);
  std::lock_guard<std::mutex> lock(dateMutex_);
  entry.time = FileDate;
  return entry;
}

std::vector<ListedEntry> TVelmoraPlugin::RootEntries() {
  SortedStringList names(env());
  const Text connect = Strings->Get(kTextConnect);
  names.Add(connect);
  names.Add(Strings->Get(kTextChooseLanguage));
  for (Text& bookmark : BookMark->Items()) names.Add(std::move(bookmark));
  return Entries(names, [&](Text name) {
    ListedEntry entry = Entry(std::move(name));
    if (entry.name == connect) entry.time = FileTime();  // "[Connect]" carries no date
    return entry;
  });
}

std::vector<ListedEntry> TVelmoraPlugin::LanguageEntries() {
  SortedStringList names(env());
  for (const Text& name : env().FindNames(PathExe + u"velmora_*.lng")) {
    const size_t dot = name.rfind(u'.');
    names.Add(dot == Text::npos ? name : name.substr(0, dot));
  }
  return Entries(names, [&](Text name) { return Entry(std::move(name)); });
}

EntryTables::Table TVelmoraPlugin::PageEntries(const Text& path) {
  // A copy's walk lists the folders the way the panel last saw them.
  const bool walk = copies_.Running();
  const size_t mostFolders = MostFolders();
  if (walk && copies_.FolderListed() > mostFolders) {
    // Past the bound the copy ends; the user hears of it once.
    copies_.Cancel();
    TCShowMessage(Text(), u"The copy lists more than " + ToText(static_cast<long long>(mostFolders)) +
                              u" folders; it stops at " + path.substr(1) + u".");
    return nullptr;
  }
  EntryTables::Table table = walk ? tables_.Find(path) : nullptr;
  // A page that was still on its way when the panel listed it is read now.
  if (table && table->ShowsLoading()) table = nullptr;
  if (!table) {
    const ListedRow listed = walk ? ListedRowOf(path) : ListedRow();
    const bool folder = listed.row && listed.row->kind == EntryKind::kFolder;
    PanelPage shown = folder ? PanelPage{WalkedFolderPage(listed), nullptr} : PageForListing(path, walk);
    if (shown.loading) {
      table = LoadingTable(*shown.loading);
    } else {
      if (!shown.page) return nullptr;  // cancelled, or said to the user
      table = MakeTable(path, *shown.page);
    }
    tables_.Keep(path, table);
  }
  return table;
}

namespace {

// Pages this big are read as a folder of their server on a thread of their
// own while the calling thread scans their links: the two reads share
// nothing but the page.
constexpr size_t kReadApartUnits = size_t{1} << 18;

std::future<void> StartApart(size_t units, std::function<void()> work) {
  if (units >= kReadApartUnits) {
    try {
      return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      // No thread to be had: it is done when it is waited for.
    }
  }
  return std::async(std::launch::deferred, std::move(work));
}

}  // namespace

EntryTables::Table TVelmoraPlugin::MakeTable(const Text& path, const FetchedPage& page) {
  const FolderPlace place = PlaceOfFolder(path);
  std::optional<FolderView> folder;
  PageLinks links;
  {
    std::future<void> reading = StartApart(page.text.size(), [&] { folder.emplace(page, place.depth, place.above); });
    if (!page.bucket) links = ExtractLinks(page.text, MostLinks());
    reading.get();
  }
  const FolderView& view = *folder;
  std::vector<EntryRow> rows;
  const auto fixed = [&](Text name) {
    EntryRow row;
    row.listed = Entry(std::move(name));
    row.kind = EntryKind::kFixed;
    rows.push_back(std::move(row));
  };
  if (view.ShowsPageEntries()) {
    fixed(SavePageName());
    fixed(Strings->Get(kTextAddBookmark));
  }
  // Escapes that are no UTF-8 are read in the page's own encoding.
  const std::unique_ptr<TextConverter> codec =
      page.encoding.empty() || page.encoding == "UTF-8" ? nullptr : NewCodec(page.encoding, env());
  if (page.bucket) {
    std::vector<EntryRow> keys = BucketEntries(path, *page.bucket);
    rows.reserve(rows.size() + keys.size());
    std::move(keys.begin(), keys.end(), std::back_inserter(rows));
  } else {
    rows = view.Rows(LinksOf(page, std::move(links)), Entry(Text()), codec.get(), options_.host, std::move(rows));
  }
  // Goes out now: its answer comes while the names are made and sorted.
  ClockQuestion clock = AskServerClock(rows, page.base, page.encoding);

  // Names the host can hold, each once: the page's own entries first, then
  // the links in page order.
  // Where the host's buffer holds paths cut, names are cut to fit in it.
  const size_t most = std::min(kMostShownName, options_.host.MostNameIn(path));
  std::vector<Text*> names;
  names.reserve(rows.size());
  for (EntryRow& row : rows) {
    row.listed.name = FitShownName(std::move(row.listed.name), most);
    names.push_back(&row.listed.name);
  }
  MakeNamesUnique(names, options_.host.namesIgnoreCase ? CaselessNameKey : ExactNameKey, most);
  SortByName(rows);
  AddSizes(rows, page.base, page.encoding, clock);
  return std::make_shared<const EntryTable>(page.base, page.encoding, std::move(rows));
}

void TVelmoraPlugin::SortByName(std::vector<EntryRow>& rows) const { velmora::SortByName(rows, env()); }

TVelmoraPlugin::Page TVelmoraPlugin::WalkedFolderPage(const ListedRow& folder) {
  const EntryRow& row = *folder.row;
  const Text url = LearnRequestBytes({folder.table->UrlOf(row), folder.table->Base(), row.link, folder.table->Encoding()});
  // Nothing outside the folder above is asked for: a redirect that leaves
  // it is not followed.
  const std::string above = HttpCli->RequestBytes(FolderOfAddress(folder.table->Base()));
  const auto within = [&](const std::string& next) {
    return next.size() > above.size() && next.compare(0, above.size(), above) == 0;
  };
  try {
    Fetched fetched = Fetch(url, within);
    if (fetched.file) throw Error(ErrorKind::HttpStatus, u"It answers with a file.");
    if (fetched.page->status != 200) {
      throw Error(ErrorKind::HttpStatus, u"The server answered " + ToText(fetched.page->status) + u".");
    }
    return std::move(fetched.page);
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::Cancelled) {
      ListingCancelled();
    } else {
      TCShowMessage(Text(), u"The folder " + url + u" is not copied. " + error.Message());
    }
  }
  return nullptr;
}

TVelmoraPlugin::PanelPage TVelmoraPlugin::PageForListing(const Text& path, bool walk) {
  const auto loading = [&](std::shared_ptr<PageLoad> load) {
    WithBrowsing([&](Browsing& b) { b.pages.ListedOther(path); });
    return PanelPage{nullptr, std::move(load)};
  };
  Page page;
  // A page that went on in the background: still on its way, or in now.
  if (std::shared_ptr<PageLoad> load = walk ? nullptr : loads_.Find(path)) {
    if (!load->Done()) return loading(std::move(load));
    if (loads_.Forget(*load)) page = Arrived(*load);
  }
  const auto now = TPageState::Clock::now();
  if (!page) page = WithBrowsing([&](Browsing& b) { return walk ? b.pages.Find(path) : b.pages.KeptPageFor(path, now); });
  if (!page) {
    try {
      // The back command typed as a path lists the page before in the
      // history; any other path is fetched when it names a page.
      const bool back = path == u"\\...";
      Text url = back ? WithBrowsing([](Browsing& b) { return b.history.Previous(); }) : LinkURL(path);
      if (!url.empty() && (IsPageURL(url, options_.links) || IsSameTailPage(url, path, options_.links))) {
        if (walk) {
          page = GetPage(url);  // a copy's walk is no visit, and its host shows progress
        } else {
          const auto arrival = back ? PageLoad::Arrival::kBack : PageLoad::Arrival::kVisit;
          PanelFetch fetched = FetchForPanel(path, url, arrival);
          if (fetched.loading) return loading(std::move(fetched.loading));
          page = Visited(std::move(*fetched.fetched), url, arrival);
        }
      }
    } catch (const std::exception& failure) {
      if (const auto* error = dynamic_cast<const Error*>(&failure); error && error->Kind() == ErrorKind::Cancelled) {
        ListingCancelled();
        return {};
      }
      Report(failure);
    }
    // A page that could not be read lists its fixed entries only.
    if (!page) page = std::make_shared<const FetchedPage>();
  }
  if (!walk) WithBrowsing([&](Browsing& b) { b.pages.Listed(path, page, TPageState::Clock::now()); });
  return {page, nullptr};
}

std::vector<Text> TVelmoraPlugin::LinksOf(const FetchedPage& page, PageLinks links) {
  const size_t most = MostLinks();
  if (links.cut) {
    const Text count = ToText(static_cast<long long>(most));
    TCShowMessage(Text(), u"The page " + page.url + u" has more than " + count + u" links; the first " + count +
                              u" are listed.");
  }
  return std::move(links.links);
}

void TVelmoraPlugin::RunPendingDownload() {
  const Text pending = WithBrowsing([](Browsing& b) { return std::exchange(b.pendingDownload, Text()); });
  if (pending.empty()) return;
  // A failed download is reported, whatever failed; the listing stands.
  try {
    Download(pending);
  } catch (const Error& error) {
    TCShowMessage(Text(), error.Message());
  } catch (const std::exception& error) {
    TCShowMessage(Text(), u"The download of " + pending + u" failed: " + MessageOf(error));
  } catch (...) {
    TCShowMessage(Text(), u"The download of " + pending + u" failed.");
  }
}

}  // namespace velmora
