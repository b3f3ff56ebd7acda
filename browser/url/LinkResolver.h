// Resolving the many links of one page: the page's address is read once,
// and a link whose path has no dot segments is joined to it as it stands.
#pragma once

#include "frame/Text.h"

namespace velmora {

// A page address cut into the parts a link may take over. A page has a
// scheme and "//"; the plugin's root ("" or "/") and an address typed without
// a scheme ("a.b/c.htm", which begins with its host) are read all the same.
struct PageAddress {
  Text origin;     // "http://a.b", "//a.b", "a.b" or empty: put before a path
  Text scheme;     // "http", or empty
  Text path;       // never empty: "/" at least
  Text query;      // with its "?", or empty
  Text directory;  // `path` up to its last "/", which relative paths join
  bool directoryHasDotSegments = false;
};

class LinkResolver {
 public:
  // `currentPage`: a remote path or a URL; its text after the last "\"
  // is the page's address.
  explicit LinkResolver(TextView currentPage);

  // What ResolveLink(currentPage, remotePath) gives: `remotePath`'s text
  // after its last "\" resolved against the page.
  Text Resolve(TextView remotePath) const;

 private:
  PageAddress page_;
};

}  // namespace velmora
