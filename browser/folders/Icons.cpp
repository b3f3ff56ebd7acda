// The icons of entries, chosen from the remote path alone.
#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"

namespace velmora {

using namespace wfx;

int32_t TVelmoraPlugin::GetIcon(const Text& RemoteName, void*& TheIcon) {
  const auto extracted = [&](const char16_t* resource) {
    void* icon = env().LoadModuleIcon(resource);
    if (!icon) return FS_ICON_USEDEFAULT;
    TheIcon = icon;
    return FS_ICON_EXTRACTED;
  };
  if (EndsWith(RemoteName, u"\\..\\")) return FS_ICON_USEDEFAULT;  // the host's parent entry
  if (RemoteName == u"\\" + Strings->Get(kTextConnect)) return extracted(u"ZCONNECT");
  if (Contains(RemoteName, u"\\...")) return extracted(u"ZBACK");
  if (RemoteItemName(RemoteName) == SavePageName()) return extracted(u"ZBACK");
  if (StartsWith(RemoteName, u"\\" + Strings->Get(kTextChooseLanguage))) return extracted(u"ZLANG");
  const Text item = RemoteItemName(RemoteName);
  if (item == Strings->Get(kTextAddBookmark)) return extracted(u"ZBOOK");
  if (BookMark->BMList.IndexOf(item) >= 0) return extracted(u"ZBOOK");
  if (item.empty()) return FS_ICON_USEDEFAULT;
  if (IsPageURL(ResolveLink(CurrentPath, RemoteName), links)) return extracted(u"ZLINK");
  return FS_ICON_USEDEFAULT;
}

}  // namespace velmora
