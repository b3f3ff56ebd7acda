// Sizes and dates as the columns of server-generated directory listings
// print them: one column's whole text at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

struct ShownSize {
  bool dash = false;             // "-", "–" or "—": a folder, or no size
  std::optional<int64_t> bytes;  // empty for a dash and for sizes past int64
  bool exact = false;            // a plain byte count
  int64_t step = 0;  // bytes one unit of the last digit shown is worth (1 when exact)
};

// A size column, or empty when the text is none. White space and no-break
// spaces around it do not count.
//   "1234", "1234 B", "1234 bytes"   exact byte counts;
//   "1.2K", "12K", "976.5K", "5G"    units of 1024 (K M G T P E; "k" too);
//   "1.5 KiB", "977 MiB"             units of 1024;
//   "1.2 kB", "4.5 MB"               units of 1000, as SI prefixes before "B"
//                                    mean (Caddy's older humanised sizes);
//   "-", "–", "—", "<dir>"           a dash ("<dir>": IIS's folders).
// Rounded sizes become that many bytes, rounded to the nearest byte.
std::optional<ShownSize> ReadShownSize(TextView text);
// The size that begins the text (after white space) and ends at white space
// or at the text's end; `length` is then how much of the text it took, with
// the white space after it.
std::optional<ShownSize> ReadLeadingSize(TextView text, size_t& length);

struct ShownDate {
  std::optional<FileTime> utc;  // empty when a field is out of range
  bool zoned = false;           // the text names its zone ("Z", "+05:30", "GMT")
  int64_t step = 60;            // seconds the shown time is cut to: 1 with seconds, else 60
};

// A date column with its time of day, or empty when the text is none (a
// date without a time is none: every listing prints the time). Forms:
//   "2024-01-02 13:45", "2024-01-02 13:45:10", "2024-01-02T13:45:10.5Z",
//   "2024/01/02 13:45"                         year, month, day;
//   "2024-Jan-02 13:45:10"                     year, month name, day;
//   "02-Jan-2024 13:45"                        day, month name, year;
//   "01/02/2024 01:45:10 PM -07:00"            month, day, year (US order);
//   "Monday, January 15, 2024 3:04 PM"         IIS's long form: an optional
//                                              weekday, the month's name
//                                              (whole or its first three
//                                              letters), day, year;
// each with an optional AM/PM after the time, and an optional zone at the
// end: "Z", "UTC", "GMT", "+hh:mm", "+hhmm" or "+hh". A date with a zone is
// converted to UTC; a date without one is read as if it were UTC (the
// listing does not say which zone its server prints in: `zoned` tells the
// caller, who may know the server's offset). A text of that shape whose
// fields are out of range (month 13, 25:00, year 1500 or past 9999) is
// still a date column, without a time.
std::optional<ShownDate> ReadShownDate(TextView text);
// The date that begins the text, as ReadLeadingSize reads a size.
std::optional<ShownDate> ReadLeadingDate(TextView text, size_t& length);

}  // namespace velmora
