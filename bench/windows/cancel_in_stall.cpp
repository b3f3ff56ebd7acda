// How long a Cancel takes to be answered while a download waits for bytes
// that do not come: the WinHTTP transport fetches URL (a server that sends
// BYTES and then nothing for longer than the stall limit), and a second
// thread, standing for the user, presses Cancel PRESS_MS after the last of
// them came; the sink stops the exchange at its next call (Write or
// Waiting), as the plugin's progress callback does. Prints how long the
// exchange took to end after the press.
// Usage: cancel-in-stall URL BYTES PRESS_MS
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "frame/Error.h"
#include "frame/HttpTransport.h"
#include "platform/windows/WinHttpTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

class CancellableSink : public velmora::BodySink {
 public:
  void Write(const char*, size_t size) override {
    StopIfCancelled();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_ += size;
      lastByte_ = Clock::now();
    }
    arrived_.notify_all();
  }
  void Waiting() override {
    ++waits_;
    StopIfCancelled();
  }

  // The user's side: waits for `bytes` to have arrived, then presses
  // Cancel `press` after the last of them.
  Clock::time_point PressAfter(size_t bytes, std::chrono::milliseconds press) {
    Clock::time_point last;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Bounded: an exchange that failed early never brings them.
      if (!arrived_.wait_for(lock, std::chrono::minutes(2), [&] { return bytes_ >= bytes; })) return Clock::now();
      last = lastByte_;
    }
    std::this_thread::sleep_until(last + press);
    const Clock::time_point pressed = Clock::now();
    cancelled_ = true;
    return pressed;
  }
  int Waits() const { return waits_; }

 private:
  void StopIfCancelled() {
    if (cancelled_) throw velmora::Error(velmora::ErrorKind::Cancelled, u"cancelled");
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  size_t bytes_ = 0;
  Clock::time_point lastByte_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> waits_{0};
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cancel-in-stall URL BYTES PRESS_MS\n");
    return 2;
  }
  const std::string url = argv[1];
  const size_t before = std::strtoull(argv[2], nullptr, 10);
  const std::chrono::milliseconds press(std::atoi(argv[3]));
  const auto transport = velmora::NewWinHttpTransport();
  CancellableSink sink;
  Clock::time_point pressed;
  std::thread user([&] { pressed = sink.PressAfter(before, press); });
  std::string outcome = "ended without an error";
  try {
    transport->Exchange(velmora::HttpMethod::Get, url, [&sink](const velmora::HttpHead&) { return &sink; });
  } catch (const velmora::Error& error) {
    outcome = error.what();
  }
  const Clock::time_point ended = Clock::now();
  user.join();
  std::printf("pressed=%.3f answered=%.3f waits=%d outcome=%s\n", press.count() / 1000.0, Seconds(ended - pressed),
              sink.Waits(), outcome.c_str());
  return 0;
}
