// What a folder of a storage bucket shows: each key directly in it a file,
// with its exact size and its date (LastModified, UTC), and each prefix
// below it a folder entry, entered and copied as the folders of server
// listings are. Names are the keys' last parts as the bucket has them
// (a "%" is a "%": keys carry no escapes), made plain file names; each
// entry's address is its object's URL, or its folder's listing.
#pragma once

#include <cstddef>
#include <vector>

#include "browser/folders/EntryTable.h"
#include "browser/folders/HostStyle.h"
#include "browser/page/BucketListing.h"

namespace velmora {

// The entries of `folder`, `depth` folder entries below its page folder
// (no folder entries past kMostFolderDepth); `entry` gives the defaults.
std::vector<EntryRow> BucketRows(const BucketFolder& folder, size_t depth, const ListedEntry& entry,
                                 const HostStyle& host);

}  // namespace velmora
