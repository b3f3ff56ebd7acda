// Directory listings that web servers generate (Apache's mod_autoindex,
// nginx's autoindex and fancyindex, lighttpd's mod_dirlisting, Caddy's
// file_server browse, IIS's directory browsing, Python's http.server, Node's
// http-server): the rows of such a page with the size and date each row
// shows, read from the page text alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"
#include "frame/TextPiece.h"

namespace velmora {

struct ListingRow {
  // The row's link exactly as the link scanner yields it (NextAttributeValue:
  // character references decoded, white space around it removed). The rows
  // of one listing share one buffer for their links.
  TextPiece href;
  // Bytes; none for folders, for the row up and for rows that show no size.
  std::optional<int64_t> size;
  // False when the listing rounds ("1.2K", "977 KiB"): `size` is then as
  // many bytes as the rounded figure shows. True for plain byte counts and
  // where the row carries the exact count beside the rounded one.
  bool exactSize = false;
  // UTC where the row names its zone; else the server's wall clock as it
  // printed it, read as if it were UTC (`localTime`), which the caller may
  // move by the server's offset once it knows it.
  std::optional<FileTime> modified;
  bool localTime = false;
  // Seconds the shown time is cut to: 1 where it shows seconds, else 60.
  int64_t timeStep = 60;
  // The row that leads to the folder above ("../", Apache's
  // "Parent Directory", Caddy's "Up").
  bool toParent = false;
};

// The rows of a server-generated directory listing, in page order, or
// nullopt for every other page. Pure: no I/O, no state; linear in the page.
//
// Recognition is by shape, not by server name. A block is a <table> (rows:
// <tr>, columns: <td>/<th>), a <pre> (rows: lines, also cut by <hr> and
// <br>) or a <ul>/<ol> (rows: <li>). In a block, each row is judged by its
// links, counted by distinct href:
//  - no link, or only links that start with "?" or "#" (the sort links of a
//    header): not a row;
//  - two or more different links: not a row, and neither link gets a size,
//    since nothing tells which one the size belongs to;
//  - one link to a child of the folder ("name", "name/", "./name", with no
//    other "/", "?", "#" or scheme; or, where `folderPath` is given, that
//    path and one name below it, as IIS writes its links): an entry;
//    "dated" when it shows a date column and a size column (a dash counts)
//    beside the link: in a table, cells whose whole text is a date or a
//    size; in a <pre> line or a list item, a date and a size right after
//    the link, then anything (Apache's description), or in a <pre> line a
//    date and a size before the link and nothing after it (IIS);
//  - one link up ("../", "..", "./../", or an absolute path, as Apache's
//    "Parent Directory") with no date and no size other than a dash: the
//    row up (a date beside it is let pass on a page whose heading says it
//    is a listing, as Node's http-server dates its row up);
//  - anything else (a link elsewhere, other words before the link in a line
//    or item, a link up that shows a date): a foreign row.
// A block is a listing when it has no foreign row and at least one entry,
// and either it is a table or <pre> all of whose entries are dated, or the
// page's <title>, <h1> or <h2> begins with "Index of /" or "Directory
// listing for /" (then entries may lack dates and sizes: Python's plain list,
// Apache's plain list or a table without dates). A page with several such
// blocks gives the one with the most entries, dated blocks first. A size of
// 10^30 or a date past 9999 still has the shape of one; the row then just
// has no size or no date. A row that the end of the text cuts counts for
// nothing, and so does a link right after text that writes "href" (the
// scanner may read that text's value across the link and never yield it).
//
// A size cell's tag (or a tag inside it) may carry the exact byte count in
// `data-size` (Caddy) or `data-order`; it is taken when it lies within one
// shown step of the rounded figure.
//
// `folderPath`: the listed folder's path on its server as the page's links
// write it ("/pub/", escapes kept), compared without ASCII case; empty when
// it is not known, and then every absolute link leads up.
std::optional<std::vector<ListingRow>> ReadDirectoryListing(TextView pageText, TextView folderPath = TextView());

}  // namespace velmora
