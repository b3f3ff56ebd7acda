// Folder listings: the root, a page and the language folder, each built
// whole for its own find handle and handed to the host record by record.
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "browser/folders/RemotePath.h"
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
  if (path == u"\\" || path == languages || path == u"\\" + Strings->Get(kTextConnect)) {
    WithBrowsing([&](Browsing& b) { b.pages.ListedOther(path); });
    // "[Connect]" is an entry of the root, not a folder: nothing to list.
    if (path == u"\\") entries = RootEntries();
    if (path == languages) entries = LanguageEntries();
  } else if (!WalkCancelled()) {
    entries = PageEntries(path);
  }
  uintptr_t handle = kInvalidHandle;
  if (!entries.empty()) {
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

std::vector<ListedEntry> TVelmoraPlugin::PageEntries(const Text& path) {
  const Page page = PageForListing(path);
  if (!page) {  // the user cancelled its fetch: nothing to show
    ListingCancelled();
    return {};
  }
  FolderView view = ViewOf(path, *page);
  SortedStringList names(env());
  if (view.ShowsPageEntries()) {
    names.Add(SavePageName());
    names.Add(Strings->Get(kTextAddBookmark));
  }
  std::vector<Text> links = view.Names(LinksOf(*page));
  RememberFolders(path, view);
  // Names longer than a listing's record reach the host cut; the plugin
  // keeps the whole links to know them by their cut names.
  std::vector<Text> longLinks;
  for (const Text& link : links) {
    if (link.size() >= wfx::kMaxPath - 1) longLinks.push_back(link);
  }
  WithBrowsing([&](Browsing& b) { b.pages.RememberLongLinks(path, std::move(longLinks)); });
  names.AddAll(std::move(links));
  std::vector<ListedEntry> entries = Entries(names, [&](Text name) { return view.Describe(Entry(std::move(name))); });
  AddSizes(path, entries);
  return entries;
}

TVelmoraPlugin::Page TVelmoraPlugin::PageForListing(const Text& path) {
  const auto now = TPageState::Clock::now();
  Page page = WithBrowsing([&](Browsing& b) { return b.pages.KeptPageFor(path, now); });
  if (!page) {
    try {
      // The back command typed as a path lists the page before in the
      // history; any other path is fetched when it names a page.
      Text url = path == u"\\..." ? WithBrowsing([](Browsing& b) { return b.history.Previous(); })
                                  : LinkURL(path);
      if (!url.empty() && (IsPageURL(url, options_.links) || IsSameTailPage(url, path, options_.links))) {
        page = GetPage(url);
        WithBrowsing([&](Browsing& b) {
          if (path == u"\\...") {
            b.history.GoBack();
          } else if (!copies_.Running()) {  // a copy's walk is no visit
            b.history.Push(page->url);
          }
        });
      }
    } catch (const std::exception& failure) {
      if (const auto* error = dynamic_cast<const Error*>(&failure); error && error->Kind() == ErrorKind::Cancelled) {
        return nullptr;
      }
      Report(failure);
    }
    // A page that could not be read lists its fixed entries only.
    if (!page) page = std::make_shared<const FetchedPage>();
  }
  WithBrowsing([&](Browsing& b) { b.pages.Listed(path, page, TPageState::Clock::now()); });
  return page;
}

std::vector<Text> TVelmoraPlugin::LinksOf(const FetchedPage& page) {
  const size_t most = MostLinks();
  PageLinks links = ExtractLinks(page.text, most);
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
