// Opening and deleting entries: the decision table behind FsExecuteFileW.
#include <atomic>
#include <exception>

#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/url/AddressLogin.h"
#include "browser/url/RequestUrl.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

namespace {

// A path for the host's MAX_PATH buffer must fit whole: a cut path would
// name another page.
void CheckRemoteNameFits(const Text& path) {
  if (path.size() >= kMaxPath) {
    throw Error(ErrorKind::TooLarge, u"The address is too long for the file manager (" + ToText(path.size() - 1) +
                                         u" characters, at most " + ToText(kMaxPath - 2) + u"): " + path.substr(1));
  }
}

void WriteRemoteName(WChar* RemoteName, const Text& path) {
  CheckRemoteNameFits(path);
  std::copy(path.begin(), path.end(), RemoteName);
  RemoteName[path.size()] = u'\0';
}

}  // namespace

int32_t TVelmoraPlugin::ExecuteFile(uintptr_t MainWin, WChar* RemoteName, const WChar* Verb) {
  WithBrowsing([](Browsing& b) {
    b.pages.CommandStarted();
    b.formerLanguageFolder.clear();
  });
  try {
    if (StartsWith(Verb ? TextView(Verb) : TextView(), u"quote")) {
      // The host lists the path it passed once more, and that listing reads
      // the page anew.
      if (RemoteName) WithBrowsing([&](Browsing& b) { b.pages.CommandAnswered(Text(RemoteName), nullptr); });
      return FS_EXEC_SYMLINK;
    }
    if (!RemoteName) return FS_EXEC_OK;
    const Text remote(RemoteName);
    if (remote == u"\\...") return GoBack(RemoteName);
    const Text rest = remote.empty() ? Text() : remote.substr(1);
    if (rest == Strings->Get(kTextConnect)) return Connect(RemoteName);
    if (rest.empty()) return FS_EXEC_OK;

    const EntryPath entry = EntryPath::Of(remote);
    const Text languages = Strings->Get(kTextChooseLanguage);
    if (entry.item == Strings->Get(kTextAddBookmark)) {
      // The page of the folder the entry lies in, whatever was listed last.
      BookMark->Add(IsPageFolder(entry.folder) ? LinkURL(entry.folder) : Text());
      return FS_EXEC_OK;
    }
    // Opening the page-saving entry: the host copies it out and opens the copy.
    if (entry.item == SavePageName()) return FS_EXEC_YOURSELF;
    if (entry.item == languages) {
      WriteRemoteName(RemoteName, u"\\" + languages);
      WithBrowsing([&](Browsing& b) { b.pages.CommandAnswered(u"\\" + languages, nullptr); });
      return FS_EXEC_SYMLINK;
    }
    // The entries of a page still on its way.
    if (const ListedRow listed = ListedRowOf(remote); listed.row && IsLoadingEntry(listed.row->kind)) {
      return OpenLoadingEntry(RemoteName, entry.folder, listed.row->kind);
    }
    if (remote == u"\\" + languages + u"\\" + entry.item) {
      ChooseLanguage(entry.item);
      WriteRemoteName(RemoteName, u"\\");
      WithBrowsing([&](Browsing& b) { b.pages.CommandAnswered(u"\\", nullptr); });
      return FS_EXEC_SYMLINK;
    }
    return LoadFromWeb(LinkURL(remote), remote, RemoteName);
  } catch (const std::exception& failure) {
    Report(failure);
  }
  // The user has been told already (or cancelled): nothing more for the
  // host to do. An error answer would make a host add a message of its own.
  return FS_EXEC_OK;
}

void TVelmoraPlugin::ChooseLanguage(const Text& name) {
  // A name with a folder part would read, and write, files outside the
  // module's folder.
  if (!TLines::IsLanguageName(name)) throw Error(LanguageRefusedMessage(name));
  const Text formerFolder = u"\\" + Strings->Get(kTextChooseLanguage);
  // The choice is stored only once the file has been read: a stored choice
  // of an unreadable file would make every later load fail.
  Strings->SetLanguage(PathExe + name + u".lng");
  ini->SetValue(u"Language", name);
  WithBrowsing([&](Browsing& b) { b.formerLanguageFolder = formerFolder; });
}

int32_t TVelmoraPlugin::Connect(WChar* RemoteName) {
  Text answer = ini->GetS(u"LastURL", kDefaultStartUrl);
  if (!Input(Text(), Text(), answer, RT_URL)) {
    WriteRemoteName(RemoteName, u"\\");
    WithBrowsing([](Browsing& b) { b.pages.CommandAnswered(u"\\", nullptr); });
    return FS_EXEC_SYMLINK;
  }
  // A password typed into the address goes to its site's login; the
  // address is shown, kept and followed without it.
  const AddressLogin typed = TakeLoginOutOf(answer);
  if (typed.password) HttpCli->OfferLogin(HttpCli->RequestBytes(typed.address), Login{*typed.user, *typed.password});
  answer = typed.address;
  if (IsPageURL(answer, options_.links)) {
    PanelFetch fetched = FetchForPanel(u"\\" + answer, answer, PageLoad::Arrival::kConnect);
    if (fetched.loading) return FollowLoading(RemoteName, *fetched.loading);
    KeepLastUrl(answer);  // an address that fails is not kept
    if (!fetched.fetched->file) return Follow(RemoteName, std::move(fetched.fetched->page));
  } else {
    KeepLastUrl(answer);
  }
  // Not a page: the root's next listing downloads and opens it.
  return PendDownload(RemoteName, answer);
}

int32_t TVelmoraPlugin::PendDownload(WChar* RemoteName, const Text& url) {
  WriteRemoteName(RemoteName, u"\\");
  WithBrowsing([&](Browsing& b) {
    b.pendingDownload = url;
    b.pages.CommandAnswered(u"\\", nullptr);
  });
  return FS_EXEC_SYMLINK;
}

void TVelmoraPlugin::KeepLastUrl(const Text& url) {
  try {
    ini->SetValue(u"LastURL", url);
  } catch (const Error& error) {
    // Browsing goes on without it; the user hears of it once.
    if (!lastUrlNotKept_.exchange(true)) {
      TCShowMessage(Text(), u"The address is not kept for the next time: " + error.Message());
    }
  }
}

int32_t TVelmoraPlugin::LoadFromWeb(const Text& target, const Text& remote, WChar* RemoteName) {
  // A file is copied out by the host and opened; the root's entries (the
  // bookmarks) cannot be copied, so the plugin downloads and opens them.
  const bool bookmark = EntryPath::Of(remote).folder == u"\\";
  const auto openFile = [&] { return bookmark ? PendDownload(RemoteName, target) : FS_EXEC_YOURSELF; };
  Text name = target;
  if (!IsPageURL(name, options_.links) && !IsSameTailPage(name, remote, options_.links)) return openFile();
  // An address that answered with a file a moment ago is opened as one
  // without asking again; the copy that follows goes by its own answer.
  if (fileAnswers_.Find(name)) return openFile();
  // The extension says page; the answer has the last word.
  PanelFetch fetched = FetchForPanel(u"\\" + name, name, PageLoad::Arrival::kVisit);
  if (fetched.loading) return FollowLoading(RemoteName, *fetched.loading);
  if (fetched.fetched->file) return openFile();
  return Follow(RemoteName, std::move(fetched.fetched->page));
}

int32_t TVelmoraPlugin::Follow(WChar* RemoteName, Page page) {
  // The folder is named by the address that answered, so its relative links
  // resolve where the page really is.
  const Text path = u"\\" + page->url;
  WriteRemoteName(RemoteName, path);
  WithBrowsing([&](Browsing& b) {
    b.history.Push(page->url);
    b.pages.CommandAnswered(path, std::move(page));
  });
  return FS_EXEC_SYMLINK;
}

int32_t TVelmoraPlugin::GoBack(WChar* RemoteName) {
  const Text previous = WithBrowsing([](Browsing& b) { return b.history.Previous(); });
  if (previous.empty()) throw Error(u"There is no earlier page to go back to.");
  // The history moves only once the page is in: a failed or cancelled fetch
  // leaves it as it was.
  PanelFetch fetched = FetchForPanel(u"\\" + previous, previous, PageLoad::Arrival::kBack);
  if (fetched.loading) return FollowLoading(RemoteName, *fetched.loading);
  Page page = PageOnly(std::move(*fetched.fetched), previous);
  const Text path = u"\\" + page->url;
  WriteRemoteName(RemoteName, path);
  WithBrowsing([&](Browsing& b) {
    b.history.GoBack();
    b.pages.CommandAnswered(path, std::move(page));
  });
  return FS_EXEC_SYMLINK;
}

int32_t TVelmoraPlugin::FollowLoading(WChar* RemoteName, PageLoad& load) {
  // Where the page is on its way, it is listed under the address asked for.
  try {
    WriteRemoteName(RemoteName, load.Path());
  } catch (...) {
    load.Stop();
    loads_.Forget(load);
    throw;
  }
  WithBrowsing([&](Browsing& b) { b.pages.CommandAnswered(load.Path(), nullptr); });
  return FS_EXEC_SYMLINK;
}

int32_t TVelmoraPlugin::OpenLoadingEntry(WChar* RemoteName, const Text& folder, EntryKind kind) {
  Page shown;  // null: the folder lists as it stands, its page in or on its way
  if (kind == EntryKind::kStopLoading) {
    const std::shared_ptr<PageLoad> load = loads_.Find(folder);
    // A page that came in meanwhile is shown all the same; any other load
    // ends, and the folder shows a page that was not read.
    if (!load || !load->Succeeded()) {
      if (load) {
        load->Stop();
        loads_.Forget(*load);
      }
      shown = std::make_shared<const FetchedPage>();
    }
  }
  WriteRemoteName(RemoteName, folder);
  WithBrowsing([&](Browsing& b) { b.pages.CommandAnswered(folder, std::move(shown)); });
  return FS_EXEC_SYMLINK;
}

bool TVelmoraPlugin::Delete(const Text& RemoteName) {
  WithBrowsing([](Browsing& b) { b.pages.OtherCall(); });
  // Only the root's bookmarks can be deleted; "true" for any other name
  // would make the host drop an entry that is still there.
  if (RemoteName.empty() || EntryPath::Of(RemoteName).folder != u"\\") return false;
  try {
    const Text bookmark = RemoteName.substr(1);
    const bool deleted = BookMark->Delete(bookmark);
    // The logins kept for the site go with its last bookmark.
    const std::string site = SiteOf(HttpCli->RequestBytes(bookmark));
    const std::vector<Text> left = BookMark->Items();
    if (deleted && !site.empty() && std::none_of(left.begin(), left.end(), [&](const Text& other) {
          return SiteOf(HttpCli->RequestBytes(other)) == site;
        })) {
      hostLogins_.ForgetSite(site);
    }
    return deleted;
  } catch (const Error& error) {
    // The bookmark is gone from the list but the settings file could not
    // be written: the user learns why, and the host keeps the entry.
    TCShowMessage(Text(), error.Message());
    return false;
  }
}

}  // namespace velmora
