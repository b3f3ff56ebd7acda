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
    const bool mayReplace = (CopyFlags & FS_COPYFLAGS_OVERWRITE) != 0;
    const DownloadTarget target = CopyDestination(LocalName, entry.item, url, mayReplace);
    // A name known before the request is checked before it; one the answer
    // gives, once it is in.
    if (!target.path.empty() && !mayReplace && env().FileExists(target.path)) return FS_FILE_EXISTS;
    GetBinaryFile(url, target);
    return FS_FILE_OK;
  } catch (const TargetExists&) {
    return FS_FILE_EXISTS;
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

Text TVelmoraPlugin::CopyTarget(const Text& LocalName, const Text& item, const Text& chosenName) {
  const DownloadTarget target = CopyDestination(LocalName, item, Text(), true);
  return target.path.empty() ? target.folder + chosenName : target.path;
}

TVelmoraPlugin::DownloadTarget TVelmoraPlugin::CopyDestination(const Text& LocalName, const Text& item,
                                                               const Text& url, bool mayReplace) {
  DownloadTarget target;
  target.mayReplace = mayReplace;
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
  // The plugin names the file: as its answer names it, known already when
  // the address answered with a file before.
  target.folder = *folder;
  if (const auto known = fileAnswers_.Find(url)) target.path = *folder + known->name;
  return target;
}

}  // namespace velmora
