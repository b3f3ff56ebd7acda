// The pages of one folder of a bucket, asked one after the other until the
// folder is whole: a server answers at most 1,000 entries a request
// (IsTruncated says more follow, from NextMarker or NextContinuationToken).
//
// The folder is listed by folders ("delimiter=/"). An address that answered
// otherwise (the bucket's address alone lists every key of the bucket) is
// asked again from the folder's start, by folders. Each page must go on
// with the listing the first one began: the same bucket, prefix and
// delimiter, and a marker that moves on (version 1), a token other than
// the last (version 2); a page that does not is an Error, and so is the
// kMostPagesOfNothingNew'th page in a row that brings no new entry (some
// servers page by keys, rolled up into a folder already listed), so a
// server that answers in circles ends. Only keys and prefixes directly
// in the folder become entries, each once.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_set>

#include "browser/page/BucketListing.h"
#include "frame/Text.h"

namespace velmora {

class BucketPaging {
 public:
  static constexpr size_t kMostPagesOfNothingNew = 1000;

  // `asked`: the address that answered with `first`. The folder shows at
  // most `most` entries; past that it is cut.
  BucketPaging(TextView asked, const BucketPage& first, size_t most);

  // The address of the next page to ask; nothing once the folder is whole
  // (or cut).
  const std::optional<Text>& Next() const { return next_; }
  // The answer to Next(). Throws Error when it does not go on with the
  // listing.
  void Take(const BucketPage& page);
  // What the folder holds, in the server's order.
  BucketFolder Folder() && { return std::move(folder_); }

 private:
  bool StartsTheFolder(const BucketPage& page) const;
  void Add(const BucketPage& page);
  Text Listing() const;

  BucketFolder folder_;
  Text bucket_;  // the bucket's Name, as the first page gave it
  size_t most_;
  std::optional<Text> next_;
  Text after_;  // the marker or token the last page was asked from
  size_t nothingNew_ = 0;  // pages in a row that added no entry
  std::unordered_set<Text> keys_, prefixes_;
};

}  // namespace velmora
