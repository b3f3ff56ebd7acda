// Which page each listing of a page folder shows, and which pages are kept
// for listing again without a request.
//
// A command that fetches a page hands it over for the one path it sends the
// host to. Right after a command the host may list the folder that was on
// screen once more before it follows that path; such a folder shows its
// kept page. A listing with no command before it is the user's refresh and
// fetches again, except that a second listing of the same page within a
// moment, with no other call between, is the host reading the folder twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/page/FetchedPage.h"
#include "frame/Text.h"

namespace velmora {

class TPageState {
 public:
  using Page = std::shared_ptr<const FetchedPage>;
  using Clock = std::chrono::steady_clock;

  // Listings of one page this close together, with nothing between them,
  // are one reading of the folder.
  static constexpr std::chrono::milliseconds kSameReading{2000};
  // Pages kept besides the one on screen and the one a command fetched,
  // and the size beyond which older ones are let go early.
  static constexpr size_t kMostKept = 4;
  static constexpr size_t kKeptBytes = size_t{128} << 20;

  // --- Calls of the host ---------------------------------------------------
  // A command begins: whatever an earlier command left for the listings is
  // dropped.
  void CommandStarted();
  // The command sends the host to `path`; `page` is what it fetched for that
  // path, or null when the path is to be listed as usual.
  void CommandAnswered(const Text& path, Page page);
  // A copy or a delete: the next listing is no second reading of the last.
  void OtherCall();

  // --- Listings --------------------------------------------------------------
  // The page a listing of the page folder `path` shows without a request,
  // or null when it has to be fetched.
  Page KeptPageFor(const Text& path, Clock::time_point now);
  // The listing of `path` shows `page` (kept or just fetched).
  void Listed(const Text& path, Page page, Clock::time_point now);
  // A listing of a folder that is no page (the root, the languages).
  void ListedOther(const Text& path);
  // The host has read the last record of the listing.
  void WalkEnded(Clock::time_point now);
  // True between a command and the listings it causes.
  bool RightAfterCommand() const { return afterCommand_; }

  // The page of the folder listed last; an empty page before any.
  const FetchedPage& LastPage() const;
  // The path the folder listed last was listed under.
  const Text& LastPath() const { return lastPath_; }

  // The page kept for `path`, or null.
  Page Find(const Text& path) const;
 private:
  struct Kept {
    Text path;
    Page page;
  };
  void Keep(const Text& path, Page page);
  void Trim();

  std::vector<Kept> kept_;  // oldest first
  Page current_;
  Text lastPath_;
  // Left by the last command for the listings right after it.
  bool afterCommand_ = false;
  bool answered_ = false;
  Text answeredPath_;
  Page answeredPage_;
  // The listing before, while nothing else came between.
  bool readingOpen_ = false;
  Clock::time_point readingEnd_{};
};

}  // namespace velmora
