// Cutting URLs and remote paths at fixed separators for naming files, and
// resolving links as browsers do. No state, no input or output, no errors.
#pragma once

#include <string_view>

#include "frame/Text.h"

namespace velmora {

struct UrlPieces {
  Text host;       // scheme with "//" and authority, e.g. "http://a.b"
  Text directory;  // path segments without a leading "/"
  Text fileName;   // last segment when it holds a "."
};

// Names files only: a last segment without a "." counts as a folder here,
// and a "/" in a query cuts like one in the path.
UrlPieces SplitURL(TextView url);
// URL of the folder the relative links of the current page (a remote path
// or a URL) resolve in: its address up to the last "/" of the path
// ("http://a.b/blog/post" and "http://a.b/blog/?q" give "http://a.b/blog/").
Text PageBaseURL(TextView currentPage);
// Absolute URL of the entry named by the remote path (its text after the
// last "\"), resolved against the page's address as browsers do: the
// page's last segment is a file unless the address ends in "/", a query is
// never a path, dot segments go (LinkResolution.cpp).
Text ResolveLink(TextView currentPage, TextView remotePath);
// The entry's name: the text after the last "\".
Text RemoteItemName(TextView remotePath);
// Last segment of a URL or path, without its query.
Text FileNameFromPath(TextView text);
// A safe Windows file name (no folder) for saving the target of `url`: the
// fragment is ignored, and percent-escaped UTF-8 becomes its characters.
Text LocalFileNameForURL(TextView url);
// The same for a file that is no page: the last segment of the path names
// it even without a "." (never a made-up ".htm" nor the folders above it).
Text LocalFileNameForFileURL(TextView url);
// True when `url` names a page to browse by the extension list; the query
// and the fragment do not count.
bool IsPageURL(TextView url, TextView extensionList);
// True when `url` and `remotePath` agree after their first characters and
// the shortened URL is a page; the URL then loses its first character.
bool IsSameTailPage(Text& url, TextView remotePath, TextView extensionList);
// A URL as sent (ASCII) as text to show: escapes that spell non-ASCII UTF-8
// characters become those characters, every other byte stays as sent.
Text DecodeUtf8Escapes(std::string_view wire);
// The extension of a file name by the platform's rule: from its last "."
// unless a "\" or ":" follows; empty otherwise.
Text ExtractFileExt(TextView fileName);

}  // namespace velmora
