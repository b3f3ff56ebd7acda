// The icons of entries, chosen from the remote path alone.
#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/url/UrlHelpers.h"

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
  const EntryPath entry = EntryPath::Of(RemoteName);
  if (entry.item == SavePageName()) return extracted(u"ZBACK");
  if (StartsWith(RemoteName, u"\\" + Strings->Get(kTextChooseLanguage))) return extracted(u"ZLANG");
  if (entry.item == Strings->Get(kTextAddBookmark)) return extracted(u"ZBOOK");
  if (BookMark->Holds(entry.item)) return extracted(u"ZBOOK");
  // Outside a page folder nothing else exists: no link icon for a name the
  // host made up.
  if (entry.item.empty() || !IsPageFolder(entry.folder)) return FS_ICON_USEDEFAULT;
  // A folder of a server listing looks like any folder of the host.
  const ListedRow listed = ListedRowOf(RemoteName);
  if (listed.row && listed.row->kind == EntryKind::kFolder) return FS_ICON_USEDEFAULT;
  // A link that opens as a page folder, judged in its own folder; one that
  // answered with a file before is a file.
  const Text url = listed.row ? listed.table->UrlOf(*listed.row) : EntryURL(RemoteName);
  if (IsPageURL(url, options_.links) && !fileAnswers_.Find(url)) return extracted(u"ZLINK");
  return FS_ICON_USEDEFAULT;
}

}  // namespace velmora
