// Storage buckets as folders: a listing answer of an S3-compatible server
// is read to its end, page by page, through the same client as every page
// (logins, progress, the page limits), and lists as a folder tree.
#include <optional>
#include <utility>

#include "browser/folders/BucketEntries.h"
#include "browser/folders/BucketPaging.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/page/PageLimit.h"
#include "frame/Error.h"

namespace velmora {

TVelmoraPlugin::Page TVelmoraPlugin::WithWholeBucket(Page page, const RedirectGuard& mayFollow,
                                                     BodyProgress* watch) {
  if (page->status != 200) return page;
  const size_t most = MostLinks();
  const std::optional<BucketPage> first = ReadBucketPage(page->body, most);
  if (!first) return page;
  BucketPaging paging(page->url, *first, most);
  while (paging.Next()) {
    const Text url = *paging.Next();
    const Fetched more = FetchAnswer(url, mayFollow, watch);
    if (!more.page) throw Error(ErrorKind::HttpStatus, u"The bucket listing " + url + u" answers with a file.");
    if (more.page->status != 200) {
      throw Error(ErrorKind::HttpStatus,
                  u"The bucket listing " + url + u" answered " + ToText(more.page->status) + u".");
    }
    const std::optional<BucketPage> next = ReadBucketPage(more.page->body, most);
    if (!next) throw Error(ErrorKind::HttpStatus, u"The bucket listing " + url + u" answered with no listing.");
    paging.Take(*next);
  }
  auto whole = std::make_shared<FetchedPage>(*page);
  whole->bucket = std::make_shared<const BucketFolder>(std::move(paging).Folder());
  return whole;
}

std::vector<EntryRow> TVelmoraPlugin::BucketEntries(const Text& path, const BucketFolder& folder) {
  // A folder entry lies as deep as its path; the bucket's own address is a
  // page folder.
  const ListedRow listed = ListedRowOf(path);
  const size_t depth = listed.row && listed.row->kind == EntryKind::kFolder ? FolderDepth(path) : 0;
  if (folder.cut) {
    const Text count = ToText(static_cast<long long>(MostLinks()));
    TCShowMessage(Text(), u"The bucket folder " + folder.address + folder.prefix + u" has more than " + count +
                              u" entries; the first " + count + u" are listed.");
  }
  return BucketRows(folder, depth, Entry(Text()), options_.host);
}

}  // namespace velmora
