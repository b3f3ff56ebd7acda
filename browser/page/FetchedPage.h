// A page as one fetch left it: where it came from, the body exactly as the
// server sent it (after gzip), the text its links are read from, and the
// encoding that text was decoded from (a link's query goes back in it).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/page/BucketListing.h"
#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

struct FetchedPage {
  Text url;          // the address that answered, after redirects
  Text base;         // what its relative links resolve against: <base href>, else `url`
  int status = 0;    // the answer's status; only a 200 has a page body
  std::string body;  // empty unless the server answered 200
  Text text;
  std::string encoding = "UTF-8";  // as EncodingForLabel names it
  std::optional<FileTime> lastModified;  // the answer's Last-Modified, when it gave one
  // A storage bucket's listing, all its pages read: the folder it lists.
  std::shared_ptr<const BucketFolder> bucket;
};

}  // namespace velmora
