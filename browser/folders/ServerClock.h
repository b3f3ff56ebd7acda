// The wall clock a server's directory listings print their dates by.
//
// Apache's mod_autoindex, lighttpd, IIS and nginx with autoindex_localtime
// print a file's date in the server's local time and say nothing of its
// zone. The server's own answer for the same file (Last-Modified) is in
// UTC: the two together give the server's offset from UTC, which moves
// every date of its listings to UTC.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "frame/Env.h"

namespace velmora {

// Zones lie from 12 hours west of UTC to 14 hours east of it.
constexpr int64_t kMostWestSeconds = 12 * 3600;
constexpr int64_t kMostEastSeconds = 14 * 3600;

// One file as its listing row printed its date (the wall clock read as if it
// were UTC, cut to `step` seconds: 60 where the row shows minutes) and as the
// server answered for it.
struct ClockSample {
  FileTime shown;
  int64_t step = 60;
  FileTime lastModified;
};

// The server's offset from UTC (seconds, east positive) that a sample shows:
// the row's date less the answer's cut to the row's step, rounded to the
// nearest quarter hour. Empty when that is no zone's offset, as when the
// file changed between its row and the answer: more than a minute from a
// quarter hour, or beyond the zones' range.
std::optional<int64_t> OffsetOfSample(const ClockSample& sample);

// A date printed by a wall clock `offset` seconds east of UTC, in UTC; the
// date itself where the result would leave the file times' range.
FileTime MovedToUtc(FileTime shown, int64_t offset);

// What was learnt of each server's clock (by "scheme://host:port") while
// the plugin is loaded, shared by all calls.
class ServerClocks {
 public:
  struct Known {
    std::optional<int64_t> offset;  // empty: the server gives no way to learn it
  };
  // Nothing when the server was never asked about.
  std::optional<Known> Find(const std::string& server) const;
  void Remember(const std::string& server, Known known);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Known> known_;
};

}  // namespace velmora
