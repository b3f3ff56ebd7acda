// The addresses of a storage bucket (S3 and the servers that speak its
// API): where its objects are fetched and how one folder of it is listed.
// Path-style ("http://host:9000/bucket") and virtual-host-style
// ("http://bucket.host/") buckets are alike here: an object's URL is the
// bucket's address and the key; the listing's is that address and a query.
#pragma once

#include <optional>
#include <string>

#include "frame/Text.h"

namespace velmora {

// The bucket's address an answering URL names: without its query and
// fragment, ending with "/" ("http://h:9000/b?prefix=x" gives
// "http://h:9000/b/").
Text BucketAddressOf(TextView answered);

// A key as it goes into an object's path: every byte of its UTF-8 but the
// unreserved ones (A-Z a-z 0-9 - _ . ~) and "/" escaped as "%XX", as S3
// reads a path: a space is "%20", "+" "%2B", "%" "%25".
std::string EncodeBucketKey(TextView key);
// The object's URL: the address and the key escaped.
Text BucketObjectUrl(TextView address, TextView key);

// The listing of the folder `prefix` (ending with "/", or empty for the
// bucket's top), by folders ("delimiter=/"), from its start or from
// `after` (the marker of version 1, the continuation token of version 2).
Text BucketListingUrl(TextView address, TextView prefix, bool secondVersion, TextView after = TextView());

// The value of the query's parameter `name`, its escapes undone ("+" is a
// space); nothing when the URL's query has no such parameter.
std::optional<Text> QueryParameter(TextView url, TextView name);

}  // namespace velmora
