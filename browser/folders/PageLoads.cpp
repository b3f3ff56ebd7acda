#include "browser/folders/PageLoads.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "frame/Error.h"

namespace velmora {

PageLoad::PageLoad(Text path, Text url, Arrival arrival)
    : path_(std::move(path)), url_(std::move(url)), arrival_(arrival) {}

void PageLoad::Start(int64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = Progress{0, total};
}

void PageLoad::Received(int64_t received) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) throw Error(ErrorKind::Cancelled, u"The page was no longer wanted.");
  progress_.received = received;
}

void PageLoad::Arrived(Fetched result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
    done_ = true;
  }
  changed_.notify_all();
}

void PageLoad::Failed(std::exception_ptr failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    done_ = true;
  }
  changed_.notify_all();
}

PageLoad::Progress PageLoad::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

void PageLoad::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
}

bool PageLoad::WaitDone(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, most, [&] { return done_; });
}

bool PageLoad::Done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool PageLoad::Succeeded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_ && !failure_;
}

Fetched PageLoad::Result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!done_) throw Error(u"The page " + url_ + u" is still loading.");
  if (failure_) std::rethrow_exception(failure_);
  return result_;
}

PageLoads::~PageLoads() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Worker& worker : workers_) worker.load->Stop();
    workers = std::move(workers_);
    kept_.clear();
  }
  // Each fetch notices the stop at its next beat, about a second at most.
  for (Worker& worker : workers) worker.thread.join();
}

std::vector<PageLoads::Worker> PageLoads::TakeEnded() {
  std::vector<Worker> ended;
  const auto end = std::stable_partition(workers_.begin(), workers_.end(),
                                         [](const Worker& worker) { return !worker.load->Done(); });
  std::move(end, workers_.end(), std::back_inserter(ended));
  workers_.erase(end, workers_.end());
  return ended;
}

std::shared_ptr<PageLoad> PageLoads::Start(Text path, Text url, PageLoad::Arrival arrival, Fetch fetch) {
  auto load = std::make_shared<PageLoad>(std::move(path), std::move(url), arrival);
  std::vector<Worker> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended = TakeEnded();
    // Room first: once the thread runs, nothing may fail before it is kept.
    workers_.reserve(workers_.size() + 1);
    std::thread thread([load, fetch = std::move(fetch)] {
      try {
        load->Arrived(fetch(*load));
      } catch (...) {
        load->Failed(std::current_exception());
      }
    });
    workers_.push_back(Worker{load, std::move(thread)});
  }
  // A fetch that has ended returns at once.
  for (Worker& worker : ended) worker.thread.join();
  return load;
}

void PageLoads::Keep(const std::shared_ptr<PageLoad>& load) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto same = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const auto& kept) { return kept->Path() == load->Path(); });
  if (same != kept_.end()) {
    (*same)->Stop();
    kept_.erase(same);
  }
  while (kept_.size() >= kMostLoads) {
    kept_.front()->Stop();
    kept_.erase(kept_.begin());
  }
  kept_.push_back(load);
}

std::shared_ptr<PageLoad> PageLoads::Find(const Text& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept->Path() == path; });
  return at == kept_.end() ? nullptr : *at;
}

bool PageLoads::Forget(const PageLoad& load) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.get() == &load; });
  if (at == kept_.end()) return false;
  kept_.erase(at);
  return true;
}

}  // namespace velmora
