// The answer of an S3-compatible storage server (AWS S3, Google Cloud
// Storage's XML API, MinIO, Ceph, R2 ...) to a bucket listing request: an
// XML ListBucketResult, as version 1 (marker) and version 2 (list-type=2,
// continuation token) of the request answer it.
//
// The reader knows this one shape and nothing else of XML: an optional XML
// declaration (UTF-8 only), comments and processing instructions around
// one ListBucketResult root; elements, attributes (read past), character
// data with the five predefined entities and numeric character references,
// and CDATA sections. Whatever else a document holds makes it no listing:
// a document type declaration (so no entity of the document's own, and no
// entity that grows), an unknown entity, a tag left open, nesting deeper
// than kMostBucketNesting, bytes that are no UTF-8. Elements it does not
// know are read past. An entry that does not read (a Contents without its
// Key, a Size that is no byte count) is left out; an entry never shows what
// the document did not say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

// How deep a listing's elements may nest (ListBucketResult > Contents >
// Owner > ID is 4).
constexpr size_t kMostBucketNesting = 16;

struct BucketObject {
  Text key;
  int64_t size = 0;
  std::optional<FileTime> modified;  // LastModified, in UTC
};

// One ListBucketResult as it was read.
struct BucketPage {
  Text name;    // the bucket
  Text prefix;  // what every key of the listing begins with
  std::optional<Text> delimiter;
  // Answered to a list-type=2 request: it carries a KeyCount, a
  // ContinuationToken or a StartAfter.
  bool secondVersion = false;
  // Where it starts: empty on a listing's first page.
  Text marker, continuationToken, startAfter;
  bool truncated = false;  // IsTruncated: the listing goes on
  Text nextMarker, nextContinuationToken;
  std::vector<BucketObject> objects;  // Contents
  std::vector<Text> commonPrefixes;   // CommonPrefixes' Prefix, each ending with the delimiter
  // More Contents and CommonPrefixes than the reader was allowed to keep:
  // the first ones are kept.
  bool cut = false;
  // Entries left out because they did not read.
  size_t unreadable = 0;
};

// The listing `body` holds, or nothing when it is none (see above).
// At most `mostEntries` Contents and CommonPrefixes are kept.
std::optional<BucketPage> ReadBucketPage(std::string_view body, size_t mostEntries);

// S3's LastModified, "2009-10-12T17:50:30.000Z" (ISO 8601, with "Z" or an
// offset); nothing for anything else.
std::optional<FileTime> ReadBucketDate(std::string_view text);

// One folder of a bucket, all its pages read: what the plugin lists.
struct BucketFolder {
  Text address;  // the bucket's address, ending with "/": an object's URL is it and its key
  Text prefix;   // the folder's: every key below it begins with it ("" at the bucket's top)
  bool secondVersion = false;  // its listings are asked as list-type=2
  std::vector<BucketObject> objects;  // the keys directly in the folder
  std::vector<Text> folders;          // the prefixes of the folders in it, each ending with "/"
  bool cut = false;                   // more entries than the listing shows
  size_t requests = 0;                // the listing requests it took
};

}  // namespace velmora
