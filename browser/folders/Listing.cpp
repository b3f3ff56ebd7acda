// Folder listings: the root, a fetched page and the language folder, handed
// to the host as find records.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "browser/page/LinkScanner.h"
#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

namespace {

void Clear(FindDataW& record) { std::memset(&record, 0, sizeof record); }

// Copies a name into cFileName, cut to what the field holds with its
// terminator, never splitting a surrogate pair.
void CopyName(FindDataW& record, TextView name) {
  size_t count = std::min(name.size(), kMaxPath - 1);
  if (count < name.size() && count > 0 && name[count - 1] >= 0xD800 && name[count - 1] <= 0xDBFF) {
    --count;
  }
  std::copy_n(name.begin(), count, record.cFileName);
  record.cFileName[count] = u'\0';
}

wfx::FileTime ToHostTime(const velmora::FileTime& time) { return {time.low, time.high}; }

}  // namespace

uint32_t TVelmoraPlugin::FindFirstFile(FindDataW& FindData, const WChar* Path) {
  Clear(FindData);
  CurrentPath = Path;
  const Text languages = u"\\" + Strings->Get(kTextChooseLanguage);
  // Right after a switch the host lists the language folder under the name
  // it had before.
  if (Pages.RightAfterCommand() && CurrentPath == FormerLanguageFolder) CurrentPath = languages;
  if (CurrentPath == u"\\" || CurrentPath == languages) {
    Pages.ListedOther(CurrentPath);
  } else if (CurrentPath == u"\\" + Strings->Get(kTextConnect)) {
    // An entry of the root, not a folder: nothing to list, nothing to fetch.
    Pages.ListedOther(CurrentPath);
    return kInvalidHandle;
  } else {
    OpenPageFolder();
  }
  CreateFileList();
  AskSizes();  // every record the host walks through answers from memory
  uint32_t result = kInvalidHandle;
  if (FileList.Count() > 0) {
    FLIndex = 0;
    BuildFindData(FindData, FileList[0]);
    result = 0;
  }
  // A failed download is reported, whatever failed; the listing stands.
  const Text pending = URL;
  try {
    Download();
  } catch (const Error& error) {
    TCShowMessage(Text(), error.Message());
  } catch (const std::exception& error) {
    TCShowMessage(Text(), u"The download of " + pending + u" failed: " + MessageOf(error));
  } catch (...) {
    TCShowMessage(Text(), u"The download of " + pending + u" failed.");
  }
  return result;
}

void TVelmoraPlugin::OpenPageFolder() {
  const Text listed = CurrentPath;
  TPageState::Page page = Pages.KeptPageFor(listed, TPageState::Clock::now());
  if (!page) page = FetchForListing();
  Pages.Listed(listed, std::move(page), TPageState::Clock::now());
}

TPageState::Page TVelmoraPlugin::FetchForListing() {
  try {
    if (CurrentPath == u"\\...") {
      // The back command typed as a path: the page before in the history,
      // listed as itself.
      CurrentPath = History->GoBack();
      return FetchPage(CurrentPath.empty() ? Text() : CurrentPath.substr(1));
    }
    Text url = ResolveLink(CurrentPath, CurrentPath);
    if (IsPageURL(url, links) || IsSameTailPage(url, CurrentPath, links)) {
      History->Push(url);
      return FetchPage(url);
    }
  } catch (const Error& error) {
    TCShowMessage(Text(), error.Message());
  } catch (const std::exception& error) {
    TCShowMessage(Text(), MessageOf(error));
  }
  return std::make_shared<const FetchedPage>();
}

bool TVelmoraPlugin::FindNextFile(FindDataW& FindData) {
  Clear(FindData);
  const auto count = static_cast<int32_t>(FileList.Count());
  if (FLIndex < count) ++FLIndex;  // stays past the end once there
  if (FLIndex < 0 || FLIndex >= count) {
    Pages.WalkEnded(TPageState::Clock::now());
    return false;
  }
  BuildFindData(FindData, FileList[FLIndex]);
  return true;
}

void TVelmoraPlugin::CreateFileList() {
  FileList.Clear();
  if (CurrentPath == u"\\") {
    RootList(FileList);
  } else if (CurrentPath == u"\\" + Strings->Get(kTextChooseLanguage)) {
    LangList(FileList);
  } else {
    PageList(FileList);
  }
}

void TVelmoraPlugin::RootList(SortedStringList& sl) {
  sl.Add(Strings->Get(kTextConnect));
  sl.Add(Strings->Get(kTextChooseLanguage));
  for (const Text& bookmark : BookMark->BMList.Items()) sl.Add(bookmark);
}

void TVelmoraPlugin::PageList(SortedStringList& sl) {
  sl.Add(SavePageName());
  sl.Add(Strings->Get(kTextAddBookmark));
  CurrentPath = TextAfterLast(CurrentPath, u'\\');
  ParsePage(sl, CurrentPath);
}

void TVelmoraPlugin::LangList(SortedStringList& sl) {
  for (const Text& name : env().FindNames(PathExe + u"velmora_*.lng")) {
    const size_t dot = name.rfind(u'.');
    sl.Add(dot == Text::npos ? name : name.substr(0, dot));
  }
}

void TVelmoraPlugin::ParsePage(SortedStringList& sl, const Text& PageUrl) {
  RemoteFile = PageUrl;
  LocalFile = Strings->Get(kTextGetUrl);
  const FetchedPage& page = Pages.LastPage();
  if (page.text.empty()) return;
  sl.AddAll(ExtractLinks(page.text));
}

void TVelmoraPlugin::BuildFindData(FindDataW& FD, const Text& FileName) {
  Clear(FD);
  CopyName(FD, FileName);
  FD.nFileSizeLow = 100;
  if (FileName == Strings->Get(kTextConnect)) return;
  const Text sizeUrl = SizeURL(FileName);
  if (!sizeUrl.empty()) {
    const SizeAnswer answer = EntrySize(sizeUrl);
    const int64_t size = answer.size;
    // An unknown size (-1) keeps its old record: all low bits set, no high ones.
    FD.nFileSizeHigh = size < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    FD.nFileSizeLow = static_cast<uint32_t>(static_cast<uint64_t>(size));
    if (answer.modified) {
      // The server's own date of the file, where it told one.
      FD.ftCreationTime = FD.ftLastAccessTime = FD.ftLastWriteTime = ToHostTime(*answer.modified);
      return;
    }
  }
  FD.ftCreationTime = FD.ftLastAccessTime = FD.ftLastWriteTime = ToHostTime(FileDate);
}

}  // namespace velmora
