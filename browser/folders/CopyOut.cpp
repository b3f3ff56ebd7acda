// Copying entries out of a page folder: links are downloaded, the
// page-saving entry ("..." or "[Save page]") saves the page itself. The
// host's consent (the overwrite flag, after it asked the user) covers the
// one name it proposed; any other name is written only while it is free.
#include <exception>

#include "browser/folders/FreeName.h"
#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/url/SafeFileName.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

namespace {

// Failures of the local file are the target's; the rest the source's.
int32_t ResultOf(const Error& error) {
  switch (error.Kind()) {
    case ErrorKind::Io:
    case ErrorKind::NotFound:
      return FS_FILE_WRITEERROR;
    default:
      return FS_FILE_READERROR;
  }
}

// The file name the host's name for an entry gives: its last part (a shown
// name may hold folders or a whole address), made safe.
Text HostFileName(TextView item) {
  while (!item.empty() && (item.back() == u'/' || item.back() == u'\\')) item.remove_suffix(1);
  const size_t separator = item.find_last_of(u"/\\");
  const TextView last = separator == TextView::npos ? item : item.substr(separator + 1);
  return SafeFileName(last.empty() ? item : last);
}

}  // namespace

int32_t TVelmoraPlugin::GetFile(const Text& RemoteName, const Text& LocalName, int32_t CopyFlags) {
  WithBrowsing([](Browsing& b) { b.pages.OtherCall(); });
  try {
    // The user cancelled an earlier file of this copy operation: the rest is
    // skipped, and said so.
    if (copies_.Cancelled()) return FS_FILE_USERABORT;
    // Resuming into a local file is not offered.
    if (CopyFlags & FS_COPYFLAGS_RESUME) return FS_FILE_NOTSUPPORTED;
    const EntryPath entry = EntryPath::Of(RemoteName);
    if (!IsPageFolder(entry.folder)) return FS_FILE_NOTSUPPORTED;
    if (entry.item == SavePageName()) return SavePage(entry.folder, LocalName, CopyFlags);
    // "[Add to bookmark]" is a command, not a link to download.
    if (entry.item == Strings->Get(kTextAddBookmark)) return FS_FILE_NOTSUPPORTED;
    // Nor are the entries of a page still on its way.
    const ListedRow listed = ListedRowOf(RemoteName);
    if (listed.row && IsLoadingEntry(listed.row->kind)) return FS_FILE_NOTSUPPORTED;

    const bool agreed = (CopyFlags & FS_COPYFLAGS_OVERWRITE) != 0;
    DownloadTarget target = CopyDestination(LocalName, entry.item, agreed);
    // An answer without a date of its own dates the file as its listing did.
    if (listed.row && listed.row->datedByServer) target.listedTime = listed.row->listed.time;
    // The host's question is about its own proposal: asked before any
    // request, so a refusal costs the server nothing.
    if (!agreed && env().FileExists(LocalName)) return FS_FILE_EXISTS;
    GetBinaryFile(LinkURL(RemoteName), target);
    return FS_FILE_OK;
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::Cancelled) {
      copies_.Cancel();  // the rest of this copy operation is skipped too
      return FS_FILE_USERABORT;
    }
    TCShowMessage(Text(), error.Message());
    return ResultOf(error);
  } catch (const std::exception& error) {
    TCShowMessage(Text(), MessageOf(error));
  }
  return FS_FILE_READERROR;
}

int32_t TVelmoraPlugin::SavePage(const Text& folder, const Text& LocalName, int32_t CopyFlags) {
  // The page of the folder the entry lies in: kept, or fetched again.
  Page page = WithBrowsing([&](Browsing& b) { return b.pages.Find(folder); });
  if (!page) page = GetPage(LinkURL(folder));
  if (page->status != 200) {
    throw Error(ErrorKind::HttpStatus, u"The page " + page->url + u" has nothing to save: the server answered " +
                                           ToText(page->status) + u".");
  }
  const Text path = CopyTarget(LocalName, SavePageName(), LocalFileNameForURL(page->url));
  const bool agreed = (CopyFlags & FS_COPYFLAGS_OVERWRITE) != 0;
  if (!agreed && env().FileExists(path)) return FS_FILE_EXISTS;
  RefusePluginsOwnFile(page->url, path);
  // The body exactly as it arrived, dated as the server dated it.
  auto file = agreed ? env().CreateFileReplacing(path) : env().CreateNewFile(path);
  file->Append(page->body.data(), page->body.size());
  if (page->lastModified) file->SetModifiedTime(*page->lastModified);
  if (agreed) {
    file->Commit();
  } else {
    CommitUnderFreeName(*file, path, options_.host.folderSeparators);
  }
  return FS_FILE_OK;
}

Text TVelmoraPlugin::CopyTarget(const Text& LocalName, const Text& item, const Text& chosenName) {
  const DownloadTarget target = CopyDestination(LocalName, item, false);
  return target.path.empty() ? target.folder + chosenName : target.path;
}

TVelmoraPlugin::DownloadTarget TVelmoraPlugin::CopyDestination(const Text& LocalName, const Text& item,
                                                               bool agreed) {
  DownloadTarget target;
  if (agreed) target.agreedPath = LocalName;
  // A copy into a folder the file manager made for itself in the temporary
  // folder is its own, made to view or open the entry (F3, Enter): it then
  // opens exactly the name it asked for, so that is the name written, when
  // it is one file name.
  if (options_.host.IsHostsOwnCopy(LocalName, env().TemporaryFolder()) && options_.host.ShowsOneName(item)) {
    target.path = LocalName;
    return target;
  }
  const std::optional<Text> folder = options_.host.NamingFolder(LocalName, item);
  if (!folder) {
    // The user's own name, in a folder of theirs.
    if (LocalName.find_last_of(options_.host.folderSeparators) == Text::npos) {
      throw Error(ErrorKind::NotFound, u"The copy target has no folder: \"" + LocalName + u"\"");
    }
    target.path = LocalName;
    return target;
  }
  // The plugin names the file once the answer is in: the answer's own name,
  // else the host's.
  target.folder = *folder;
  target.hostName = HostFileName(item);
  return target;
}

}  // namespace velmora
