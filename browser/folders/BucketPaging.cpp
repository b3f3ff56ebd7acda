/*
 * Builds one BucketFolder out of successive listing answers. The constructor takes address and
 * prefix from the address asked, then either adds the first answer or drops it and asks from the
 * start. After that the caller fetches Next() and hands the answer to Take(), which checks it
 * before Add() stores its entries. Add() also sets next_ or leaves it empty, which ends the loop.
 */
#include "browser/folders/BucketPaging.h"

#include <utility>

#include "browser/url/BucketAddresses.h"
#include "frame/Error.h"

namespace velmora {

namespace {

// What lies below `prefix` in `path`, when that is one name: no "/" in it
// (`folder`: but the one that ends it).
bool OneNameBelow(TextView path, TextView prefix, bool folder, TextView& name) {
  // A key equal to the prefix has no name of its own and is dropped. Below "a/", "a/x" gives "x",
  // while "a/b/c" fails the last test.
  if (path.size() <= prefix.size() || !StartsWith(path, prefix)) return false;
  name = path.substr(prefix.size());
  if (folder) {
    // Below "a/", the prefix "a//" leaves just "/", a folder without a name.
    if (name.size() < 2 || name.back() != u'/') return false;
    name.remove_suffix(1);
  }
  return name.find(u'/') == TextView::npos;
}

}  // namespace

BucketPaging::BucketPaging(TextView asked, const BucketPage& first, size_t most) : bucket_(first.name), most_(most) {
  folder_.address = BucketAddressOf(asked);
  folder_.prefix = QueryParameter(asked, u"prefix").value_or(Text());
  folder_.secondVersion = QueryParameter(asked, u"list-type") == Text(u"2") || first.secondVersion;
  folder_.requests = 1;
  if (StartsTheFolder(first)) {
    Add(first);
  } else {
    next_ = BucketListingUrl(folder_.address, folder_.prefix, folder_.secondVersion);
  }
}

bool BucketPaging::StartsTheFolder(const BucketPage& page) const {
  return page.delimiter == Text(u"/") && page.prefix == folder_.prefix && page.marker.empty() &&
         page.continuationToken.empty() && page.startAfter.empty();
}

Text BucketPaging::Listing() const { return folder_.address + u"?prefix=" + folder_.prefix; }

void BucketPaging::Take(const BucketPage& page) {
  ++folder_.requests;
  // A name missing on either side counts as a match; only two different names are refused.
  const bool sameBucket = page.name == bucket_ || page.name.empty() || bucket_.empty();
  if (!sameBucket || page.delimiter != Text(u"/") || page.prefix != folder_.prefix) {
    throw Error(ErrorKind::HttpStatus,
                u"The bucket listing " + Listing() + u" went on with the listing of another bucket or folder.");
  }
  // after_ is still empty only when the first answer was dropped, so this one must begin the
  // folder.
  if (after_.empty() && !StartsTheFolder(page)) {
    throw Error(ErrorKind::HttpStatus, u"The bucket listing " + Listing() + u" did not begin at its start.");
  }
  Add(page);
}

void BucketPaging::Add(const BucketPage& page) {
  const size_t before = folder_.objects.size() + folder_.folders.size();
  const auto room = [&] {
    if (folder_.objects.size() + folder_.folders.size() < most_) return true;
    folder_.cut = true;
    return false;
  };
  for (const BucketObject& object : page.objects) {
    TextView name;
    // Duplicates go before room() is asked, so a repeated key in a full folder does not mark it
    // cut.
    if (!OneNameBelow(object.key, folder_.prefix, false, name) || !keys_.insert(object.key).second) continue;
    if (!room()) break;
    folder_.objects.push_back(object);
  }
  for (const Text& prefix : page.commonPrefixes) {
    TextView name;
    if (!OneNameBelow(prefix, folder_.prefix, true, name) || !prefixes_.insert(prefix).second) continue;
    if (!room()) break;
    folder_.folders.push_back(prefix);
  }
  if (page.cut) folder_.cut = true;
  next_.reset();
  if (!page.truncated || folder_.cut) return;

  // Where the next page starts: the token, or the marker the server gave,
  // else (version 1 without a delimiter's NextMarker) the last name it
  // listed, as S3 asks clients to do.
  Text after;
  if (folder_.secondVersion) {
    after = page.nextContinuationToken;
  } else if (!page.nextMarker.empty()) {
    after = page.nextMarker;
  } else {
    const Text lastKey = page.objects.empty() ? Text() : page.objects.back().key;
    const Text lastPrefix = page.commonPrefixes.empty() ? Text() : page.commonPrefixes.back();
    // The later name in UTF-8 byte order, which is how S3 sorts. UTF-16 order differs: U+1F600
    // (D83D DE00) sorts before U+FF5E there, but after it in UTF-8.
    after = ToUtf8(lastKey) < ToUtf8(lastPrefix) ? lastPrefix : lastKey;
  }
  const bool movedOn = folder_.secondVersion ? after != after_ : ToUtf8(after) > ToUtf8(after_);
  const bool added = folder_.objects.size() + folder_.folders.size() > before;
  // One new entry restarts the count.
  nothingNew_ = added ? 0 : nothingNew_ + 1;
  if (after.empty() || !movedOn || nothingNew_ >= kMostPagesOfNothingNew) {
    throw Error(ErrorKind::HttpStatus,
                u"The bucket listing " + Listing() + u" says it goes on, but not where to: it stops here.");
  }
  after_ = std::move(after);
  next_ = BucketListingUrl(folder_.address, folder_.prefix, folder_.secondVersion, after_);
}

}  // namespace velmora
