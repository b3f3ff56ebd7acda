// Whether the user cancelled the copy operation a thread is running. A host
// runs one copy operation (one or many files, between its status calls) on
// one thread; several can run at once, each on a thread of its own, and a
// cancel stops only its own.
#pragma once

#include <mutex>
#include <thread>
#include <unordered_set>

namespace velmora {

class CopyOperations {
 public:
  // The operation of this thread begins or ends: nothing is cancelled.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.erase(std::this_thread::get_id());
  }
  // The user cancelled a file of this thread's operation: the rest of it is
  // skipped.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.insert(std::this_thread::get_id());
  }
  bool Cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_.count(std::this_thread::get_id()) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::thread::id> cancelled_;
};

}  // namespace velmora
