// Copying entries out of a page folder: links are downloaded, the
// page-saving entry ("..." or "[Save page]") saves the page itself. The
// host decides what is replaced: an existing file is written over only with
// its consent (the overwrite flag, after it asked the user).
#include <exception>

#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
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

    const Text url = LinkURL(RemoteName);
    const Text path = CopyTarget(LocalName, entry.item, LocalFileNameForURL(url));
    if (!(CopyFlags & FS_COPYFLAGS_OVERWRITE) && env().FileExists(path)) return FS_FILE_EXISTS;
    GetBinaryFile(url, path);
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
  if (!(CopyFlags & FS_COPYFLAGS_OVERWRITE) && env().FileExists(path)) return FS_FILE_EXISTS;
  // The body exactly as it arrived.
  env().WriteFileAtomically(path, page->body);
  return FS_FILE_OK;
}

Text TVelmoraPlugin::CopyTarget(const Text& LocalName, const Text& item, const Text& chosenName) const {
  // A copy into a folder the file manager made for itself in the temporary
  // folder is its own, made to view or open the entry (F3, Enter): it then
  // opens exactly the name it asked for, so that is the name written, when
  // it is one file name.
  if (options_.host.IsHostsOwnCopy(LocalName, env().TemporaryFolder()) && options_.host.ShowsOneName(item)) {
    return LocalName;
  }
  Text target = options_.host.CopyTarget(LocalName, item, chosenName);
  if (target.empty()) throw Error(ErrorKind::NotFound, u"The copy target has no folder: \"" + LocalName + u"\"");
  return target;
}

}  // namespace velmora
