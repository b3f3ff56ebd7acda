// An entry's address: the one its listing decided for its name, and the
// bytes it goes to the server as (the characters of the link as the bytes
// the page held for them, the page's own part as the page itself was
// requested).
#include <algorithm>

#include "browser/folders/RemotePath.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/page/Encodings.h"
#include "browser/url/UnitStrings.h"
#include "browser/url/UrlHelpers.h"
#include "frame/WfxTypes.h"

namespace velmora {

bool TVelmoraPlugin::IsPageFolder(const Text& folder) const {
  return folder != u"\\" && folder != u"\\" + Strings->Get(kTextChooseLanguage);
}

TVelmoraPlugin::ListedRow TVelmoraPlugin::ListedRowOf(const Text& RemoteName) {
  const EntryPath entry = EntryPath::Of(RemoteName);
  ListedRow listed;
  if (!IsPageFolder(entry.folder)) return listed;
  listed.table = tables_.Find(entry.folder);
  if (!listed.table) return listed;
  listed.row = listed.table->Find(entry.item);
  // A host that holds paths in a fixed buffer may have cut the name at its
  // end: it then stands for the one name of the listing it begins.
  if (!listed.row && !entry.item.empty() && RemoteName.size() >= wfx::kMaxPath - 1) {
    for (const EntryRow& row : listed.table->Rows()) {
      if (!StartsWith(row.listed.name, entry.item)) continue;
      if (listed.row) return {listed.table, nullptr};  // more than one: none
      listed.row = &row;
    }
  }
  return listed;
}

TVelmoraPlugin::ResolvedEntry TVelmoraPlugin::Resolve(const Text& RemoteName) {
  const EntryPath entry = EntryPath::Of(RemoteName);
  // A root entry is an address in itself (a bookmark, a followed page).
  if (!IsPageFolder(entry.folder)) return {entry.item, Text(), entry.item, "UTF-8"};
  const ListedRow listed = ListedRowOf(RemoteName);
  if (listed.row && listed.row->kind != EntryKind::kFixed) {
    return {listed.table->UrlOf(*listed.row), listed.table->Base(), listed.row->link, listed.table->Encoding()};
  }
  // A name its folder never listed (typed by the user, or listed so long ago
  // that its table is gone) is a link in itself, against the folder's page;
  // a folder never listed is the address its own path names, and the
  // recursion ends at the root, one level per "\".
  ResolvedEntry resolved;
  resolved.base = listed.table ? listed.table->Base() : LinkURL(entry.folder);
  resolved.link = entry.item;
  resolved.url = ResolveLink(resolved.base, u"\\" + resolved.link);
  resolved.encoding = listed.table ? listed.table->Encoding() : std::string("UTF-8");
  return resolved;
}

Text TVelmoraPlugin::EntryURL(const Text& RemoteName) { return Resolve(RemoteName).url; }

Text TVelmoraPlugin::LinkURL(const Text& RemoteName) { return LearnRequestBytes(Resolve(RemoteName)); }

Text TVelmoraPlugin::LearnRequestBytes(const ResolvedEntry& entry) {
  const bool ascii = std::all_of(entry.url.begin(), entry.url.end(), [](char16_t c) { return c < 0x80; });
  if (ascii || entry.base.empty()) return entry.url;

  // Joining the request bytes of the page and of the link gives the request
  // bytes of the result, as joining the texts gives the text: the join only
  // cuts at ASCII separators, and no character's bytes contain one.
  const std::unique_ptr<TextConverter> codec = NewCodec(OutputEncoding(entry.encoding), env());
  const Text pageBytes = FromAscii(HttpCli->RequestBytes(entry.base));
  const Text linkBytes = FromAscii(EncodeUrlText(entry.link, codec.get()));
  std::string bytes = ToUtf8(ResolveLink(pageBytes, u"\\" + linkBytes));
  if (bytes != EncodeUrlText(entry.url)) HttpCli->RememberRequestBytes(entry.url, std::move(bytes));
  return entry.url;
}

}  // namespace velmora
