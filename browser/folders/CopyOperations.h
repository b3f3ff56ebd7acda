// Whether the user cancelled the copy operation a thread is running. A host
// runs one copy operation (one or many files, between its status calls) on
// one thread; several can run at once, each on a thread of its own, and a
// cancel stops only its own. A folder's copy is one operation too: the host
// lists the folders below it on that thread, and a cancel there stops the
// rest of the walk and of the copy. It lists at most MostFolders() folders
// (FolderLimit.h).
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

class CopyOperations {
 public:
  // The operation of this thread begins or ends: nothing is cancelled.
  void Begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.erase(std::this_thread::get_id());
    running_.insert(std::this_thread::get_id());
    folders_.erase(std::this_thread::get_id());
  }
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.erase(std::this_thread::get_id());
    running_.erase(std::this_thread::get_id());
    folders_.erase(std::this_thread::get_id());
  }
  // This thread's copy lists one more folder: how many it has listed so far.
  size_t FolderListed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++folders_[std::this_thread::get_id()];
  }
  // The user cancelled a file of this thread's operation: the rest of it is
  // skipped.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.insert(std::this_thread::get_id());
  }
  // The user cancelled a listing: inside a copy operation, that stops it.
  void CancelWithinOperation() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_.count(std::this_thread::get_id()) != 0) cancelled_.insert(std::this_thread::get_id());
  }
  bool Cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_.count(std::this_thread::get_id()) != 0;
  }
  // Between the host's status calls around a copy, on this thread.
  bool Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_.count(std::this_thread::get_id()) != 0;
  }
  bool RunningCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto self = std::this_thread::get_id();
    return running_.count(self) != 0 && cancelled_.count(self) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::thread::id> cancelled_;
  std::unordered_set<std::thread::id> running_;
  std::unordered_map<std::thread::id, size_t> folders_;
};

}  // namespace velmora
