// Copying entries out of a page folder: links are downloaded, "..." saves
// the page itself.
#include <exception>

#include "browser/TransferProgress.h"
#include "browser/UrlHelpers.h"
#include "browser/VelmoraPlugin.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

namespace {

// The host proposes a folder and an entry name; only the folder counts.
Text TargetFolderOf(const Text& localName) {
  const size_t slash = localName.find_last_of(u"\\/");
  if (slash == Text::npos) {
    throw Error(u"The copy target has no folder: \"" + localName + u"\"");
  }
  return localName.substr(0, slash + 1);
}

}  // namespace

int32_t TVelmoraPlugin::GetFile(const Text& RemoteName, const Text& LocalName) {
  try {
    const Text item = RemoteItemName(RemoteName);
    if (item == u"...") {
      // The host appended "..." to the target folder.
      if (LocalName.size() <= 3) {
        throw Error(u"The copy target has no folder: \"" + LocalName + u"\"");
      }
      Text folder = LocalName.substr(0, LocalName.size() - 3);
      if (folder.back() != u'\\') folder += u'\\';
      env().WriteFileAtomically(folder + LocalFileNameForURL(CurrentPath), LastPage.body);
      return FS_FILE_OK;
    }
    if (CurrentPath == u"\\" || CurrentPath == u"\\" + Strings->Get(kTextChooseLanguage)) {
      return FS_FILE_NOTSUPPORTED;
    }
    // "[Add to bookmark]" is a command, not a link to download.
    if (item == Strings->Get(kTextAddBookmark)) return FS_FILE_NOTSUPPORTED;

    const Text url = ResolveLink(CurrentPath, RemoteName);
    const Text path = TargetFolderOf(LocalName) + LocalFileNameForURL(url);
    RemoteFile = url;
    LocalFile = path;
    // The user cancelled an earlier file of this copy operation.
    if (AbortCopy) return FS_FILE_USERABORT;
    GetBinaryFile(url, path);
    return FS_FILE_OK;
  } catch (const TransferCancelled&) {
    return FS_FILE_USERABORT;  // the user's own choice: no message
  } catch (const Error& error) {
    TCShowMessage(Text(), error.Message());
  } catch (const std::exception& error) {
    TCShowMessage(Text(), FromUtf8(error.what()));
  }
  return FS_FILE_READERROR;
}

}  // namespace velmora
