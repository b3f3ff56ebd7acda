// Pages on their way on threads of their own. A host that runs its listings
// and commands on its window's thread, and shows no progress for them
// (Double Commander), would freeze while a slow page arrives: there the call
// waits a moment only, and a page that is not in by then goes on here while
// the folder shows that it is loading. The next listing of the folder takes
// the page, or the word of what went wrong.
//
// Loads are only started where the host calls from its window's thread, and
// the module is unloaded outside any loader lock (Linux): the last owner
// stops every load and waits for its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "browser/http/TransferProgress.h"
#include "browser/page/FetchedPage.h"
#include "frame/Text.h"

namespace velmora {

// What an address answered with when it was no page.
struct FileAnswer {
  Text name;
};
// A fetch for opening: the page, or the word that the address is a file.
struct Fetched {
  std::shared_ptr<const FetchedPage> page;
  std::optional<FileAnswer> file;
};

class PageLoad final : public BodyProgress {
 public:
  // What the page's arrival does besides being listed: a visit goes on the
  // history, an address typed at [Connect] is kept for the next time too,
  // going back moves back in the history.
  enum class Arrival { kVisit, kConnect, kBack };

  PageLoad(Text path, Text url, Arrival arrival);

  const Text& Path() const { return path_; }  // the folder it is listed in
  const Text& Url() const { return url_; }
  Arrival ArrivalKind() const { return arrival_; }

  // --- The fetching thread ----------------------------------------------
  void Start(int64_t total) override;
  // Throws an Error of kind Cancelled once the load was stopped.
  void Received(int64_t received) override;
  void Finished() override {}
  void Arrived(Fetched result);
  void Failed(std::exception_ptr failure);

  // --- The host's calls -------------------------------------------------
  struct Progress {
    int64_t received = 0;
    int64_t total = -1;  // not announced (yet)
  };
  Progress Now() const;
  // Stops the fetch at its next beat; what it gives then is a cancel.
  void Stop();
  // True once the fetch has ended, waiting for it at most `most`.
  bool WaitDone(std::chrono::milliseconds most);
  bool Done() const;
  // True when it ended with a page or a file, not a failure.
  bool Succeeded() const;
  // Once done: the page or the file, or the failure thrown again.
  Fetched Result() const;

 private:
  const Text path_;
  const Text url_;
  const Arrival arrival_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Progress progress_;
  bool stopped_ = false;
  bool done_ = false;
  Fetched result_;
  std::exception_ptr failure_;
};

class PageLoads {
 public:
  using Fetch = std::function<Fetched(PageLoad&)>;
  // Loads kept at once, under way or arrived and not listed yet; a new one
  // past this stops the oldest.
  static constexpr size_t kMostLoads = 4;

  PageLoads() = default;
  PageLoads(const PageLoads&) = delete;
  PageLoads& operator=(const PageLoads&) = delete;
  // Stops every load and waits for its thread to end.
  ~PageLoads();

  // Starts `fetch` on a thread of its own for the folder `path`. The load is
  // the caller's alone until it keeps it.
  std::shared_ptr<PageLoad> Start(Text path, Text url, PageLoad::Arrival arrival, Fetch fetch);
  // The load goes on in the background, found by the listings of its
  // folder, in place of any load of that folder before.
  void Keep(const std::shared_ptr<PageLoad>& load);
  // The load kept for the folder `path`, or null.
  std::shared_ptr<PageLoad> Find(const Text& path) const;
  // The kept load is done with (listed or stopped): it is no longer found;
  // its thread ends on its own. False when it was not kept (any more): of
  // two calls done with one load, one only is answered true.
  bool Forget(const PageLoad& load);

 private:
  struct Worker {
    std::shared_ptr<PageLoad> load;
    std::thread thread;
  };
  // Takes out the workers whose fetch has ended, to be joined.
  std::vector<Worker> TakeEnded();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<PageLoad>> kept_;  // oldest first
  std::vector<Worker> workers_;
};

}  // namespace velmora
