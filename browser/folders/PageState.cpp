#include "browser/folders/PageState.h"

#include <algorithm>

namespace velmora {

namespace {

size_t BytesOf(const FetchedPage& page) { return page.body.size() + page.text.size() * sizeof(char16_t); }

}  // namespace

void TPageState::CommandStarted() {
  afterCommand_ = true;
  answered_ = false;
  answeredPath_.clear();
  answeredPage_.reset();
  readingOpen_ = false;
}

void TPageState::CommandAnswered(const Text& path, Page page) {
  answered_ = true;
  answeredPath_ = path;
  answeredPage_ = std::move(page);
}

void TPageState::OtherCall() { readingOpen_ = false; }

TPageState::Page TPageState::KeptPageFor(const Text& path, Clock::time_point now) {
  if (afterCommand_) {
    // The path the command answered shows what the command fetched for it
    // (a path answered without a page is fetched); any other folder listed
    // right after a command is one that was on screen before it.
    if (answered_ && path == answeredPath_) return answeredPage_;
    return Find(path);
  }
  if (readingOpen_ && path == lastPath_ && now - readingEnd_ < kSameReading) return current_;
  return nullptr;
}

void TPageState::Listed(const Text& path, Page page, Clock::time_point now) {
  ListedOther(path);
  current_ = page;
  Keep(path, std::move(page));
  readingOpen_ = true;
  readingEnd_ = now;
}

void TPageState::ListedOther(const Text& path) {
  // The command's listings end with the path it answered, or with the first
  // listing when it answered none.
  if (afterCommand_ && (!answered_ || path == answeredPath_)) {
    afterCommand_ = false;
    answered_ = false;
    answeredPath_.clear();
    answeredPage_.reset();
  }
  current_.reset();
  lastPath_ = path;
  readingOpen_ = false;
}

void TPageState::WalkEnded(Clock::time_point now) {
  if (readingOpen_) readingEnd_ = now;
}

const FetchedPage& TPageState::LastPage() const {
  static const FetchedPage kNone;
  return current_ ? *current_ : kNone;
}

TPageState::Page TPageState::Find(const Text& path) const {
  const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; });
  return at == kept_.end() ? nullptr : at->page;
}

void TPageState::Keep(const Text& path, Page page) {
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; }),
              kept_.end());
  kept_.push_back({path, std::move(page)});
  Trim();
}

void TPageState::Trim() {
  // The newest page always stays; older ones go when there are too many or
  // when together they hold too much.
  size_t bytes = 0;
  for (const Kept& k : kept_) bytes += k.page ? BytesOf(*k.page) : 0;
  while (kept_.size() > 1 && (kept_.size() > kMostKept || bytes > kKeptBytes)) {
    bytes -= kept_.front().page ? BytesOf(*kept_.front().page) : 0;
    kept_.erase(kept_.begin());
  }
}

}  // namespace velmora
