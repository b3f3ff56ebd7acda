/*
 * Turns a bucket folder that has already been read into rows for the entry table: first its
 * objects, then its sub-folders. Both loops start from a copy of the caller's defaults and cut the
 * folder's own prefix off to get the shown name.
 */
#include "browser/folders/BucketEntries.h"

#include "browser/folders/FolderEntries.h"
#include "browser/url/BucketAddresses.h"
#include "browser/url/SafeFileName.h"
#include "frame/WfxTypes.h"

namespace velmora {

namespace {

Text ShownName(TextView name, const HostStyle& host) {
  Text shown = SafeFileName(name);
  // Tested after SafeFileName, on the name as it will be shown: ".profile" becomes "_.profile" for
  // such a host.
  if (host.hidesDotNames && !shown.empty() && shown[0] == u'.') shown.insert(0, 1, u'_');
  return shown;
}

}  // namespace

std::vector<EntryRow> BucketRows(const BucketFolder& folder, size_t depth, const ListedEntry& entry,
                                 const HostStyle& host) {
  std::vector<EntryRow> rows;
  rows.reserve(folder.objects.size() + folder.folders.size());
  const size_t below = folder.prefix.size();
  for (const BucketObject& object : folder.objects) {
    EntryRow row;
    row.listed = entry;
    // Relies on each key starting with folder.prefix, which BucketPaging checks before keeping
    // one: below "a/", the key "a/x.txt" gives "x.txt".
    row.listed.name = ShownName(TextView(object.key).substr(below), host);
    row.listed.size = static_cast<uint64_t>(object.size);
    row.listed.sizeKnown = true;
    if (object.modified) {
      row.listed.time = *object.modified;
      row.datedByServer = true;
    }
    // Kept as it is: a key may hold what resolving would change ("a/../b").
    row.keptUrl = BucketObjectUrl(folder.address, object.key);
    row.link = row.keptUrl;
    rows.push_back(std::move(row));
  }
  // At the depth limit the objects above are still returned; only the folder rows are left out.
  if (depth >= kMostFolderDepth) return rows;
  for (const Text& prefix : folder.folders) {
    EntryRow row;
    row.listed = entry;
    // "a/b/" below "a/" is the folder "b".
    row.listed.name = ShownName(TextView(prefix).substr(below, prefix.size() - below - 1), host);
    row.listed.attributes = wfx::kDirectoryAttribute;
    row.listed.size = 0;
    row.listed.sizeKnown = true;
    row.kind = EntryKind::kFolder;
    row.keptUrl = BucketListingUrl(folder.address, prefix, folder.secondVersion);
    row.link = row.keptUrl;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velmora
