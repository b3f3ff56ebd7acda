// Copying entries out of a page folder: links are downloaded, the
// page-saving entry ("..." or "[Save page]") saves the page itself.
#include <exception>

#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

int32_t TVelmoraPlugin::GetFile(const Text& RemoteName, const Text& LocalName) {
  Pages.OtherCall();
  try {
    const Text item = RemoteItemName(RemoteName);
    // The user cancelled an earlier file of this copy operation: the rest is
    // skipped, and said so.
    if (AbortCopy) return FS_FILE_USERABORT;
    // The host proposes a folder and the entry's name; only the folder counts.
    const auto targetFolder = [&] {
      Text folder = Host.TargetFolder(LocalName, item);
      if (folder.empty()) throw Error(u"The copy target has no folder: \"" + LocalName + u"\"");
      return folder;
    };
    if (item == SavePageName()) {
      env().WriteFileAtomically(targetFolder() + LocalFileNameForURL(CurrentPath), Pages.LastPage().body);
      return FS_FILE_OK;
    }
    if (CurrentPath == u"\\" || CurrentPath == u"\\" + Strings->Get(kTextChooseLanguage)) {
      return FS_FILE_NOTSUPPORTED;
    }
    // "[Add to bookmark]" is a command, not a link to download.
    if (item == Strings->Get(kTextAddBookmark)) return FS_FILE_NOTSUPPORTED;

    const Text url = LinkURL(RemoteName);
    const Text path = targetFolder() + LocalFileNameForURL(url);
    RemoteFile = url;
    LocalFile = path;
    GetBinaryFile(url, path);
    return FS_FILE_OK;
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::Cancelled) return FS_FILE_USERABORT;  // the user's own choice: no message
    TCShowMessage(Text(), error.Message());
  } catch (const std::exception& error) {
    TCShowMessage(Text(), MessageOf(error));
  }
  return FS_FILE_READERROR;
}

const Text& TVelmoraPlugin::SavePageName() const {
  static const Text kDots = u"...";
  return Host.namedSavePage ? Strings->Get(kTextSavePage) : kDots;
}

}  // namespace velmora
