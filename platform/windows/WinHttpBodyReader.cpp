#include "platform/windows/WinHttpBodyReader.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/windows/ModuleLife.h"

namespace velmora {
namespace {

// How often an exchange that waits for bytes tells its sink: as libcurl's
// transport does.
constexpr DWORD kBeatMs = 400;
// How long a stopped reader may take to end before it is left to end by
// itself: one between reads ends at once, one inside a read only when the
// read does (its bytes come, or its time-out passes).
constexpr DWORD kLetGoMs = 250;
// WinHTTP's waits end this long after the exchange's latest one could, so
// that the exchange's own limits (the stall rule, the deadline) are what
// ends a wait, and say so.
constexpr auto kWinHttpSlack = std::chrono::milliseconds(100);
// The most one read takes, and the most read bytes waiting to be handed
// over (so the most the sink gets at once): the reader goes on only once
// the exchange has taken them. With the block the exchange holds, a body
// takes about the megabyte one read buffer took before.
constexpr DWORD kReadBlock = 64 * 1024;
constexpr size_t kMostPending = 512 * 1024;
// Waking the exchange's thread for every read (a few KiB under Wine) costs
// a tenth of a fast download. While bytes flow, the exchange looks for them
// every kPoll instead, and is woken only for this many; once they have
// paused for kFlow, it sleeps and is woken for each read.
constexpr size_t kWakeBytes = 256 * 1024;
constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr auto kFlow = std::chrono::milliseconds(50);

// The system's own lock and condition (no kernel objects): waking the other
// thread for each block costs no round trip to Wine's server.
class Lock {
 public:
  class Held {
   public:
    explicit Held(Lock& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_.srw_); }
    ~Held() { ReleaseSRWLockExclusive(&lock_.srw_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Waits for a Wake, at most `ms`, letting the lock go meanwhile; false
    // when the time ran out.
    bool Wait(DWORD ms) { return SleepConditionVariableSRW(&lock_.condition_, &lock_.srw_, ms, 0) != FALSE; }

   private:
    Lock& lock_;
  };
  void Wake() { WakeAllConditionVariable(&condition_); }

 private:
  SRWLOCK srw_ = SRWLOCK_INIT;
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace

struct WinHttpBodyReader::Shared {
  Shared(InternetHandle c, InternetHandle r, int64_t m, Clock::duration w, std::optional<Clock::time_point> d)
      : connection(std::move(c)), request(std::move(r)), most(m), window(w), deadline(d) {
    pending.reserve(kMostPending);  // never grown: it and the exchange's block trade places
  }

  // The reader's alone.
  InternetHandle connection;
  InternetHandle request;
  const int64_t most;
  const Clock::duration window;
  const std::optional<Clock::time_point> deadline;

  Lock lock;
  // Under the lock.
  std::vector<char> pending;  // read, not yet handed over
  bool stop = false;          // the exchange wants no more
  bool ended = false;         // the reader has closed its handles and goes
  DWORD failure = ERROR_SUCCESS;  // what ended the body, once ended
  bool exchangeSleeps = false;    // waits to be woken for the next bytes
  bool readerWaits = false;       // waits for room in `pending`
};

WinHttpBodyReader::WinHttpBodyReader(InternetHandle connection, InternetHandle request, int64_t most,
                                     Clock::duration window, std::optional<Clock::time_point> deadline)
    : shared_(std::make_shared<Shared>(std::move(connection), std::move(request), most, window, deadline)),
      lastNews_(Clock::now()) {
  taken_.reserve(kMostPending);
  thread_ = std::thread(&WinHttpBodyReader::Read, shared_);
}

WinHttpBodyReader::~WinHttpBodyReader() {
  if (!thread_.joinable()) return;  // never started
  bool ended = false;
  {
    Lock::Held held(shared_->lock);
    shared_->stop = true;
    shared_->lock.Wake();
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kLetGoMs);
    for (Clock::time_point now = Clock::now(); !shared_->ended && now < until; now = Clock::now()) {
      held.Wait(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    }
    ended = shared_->ended;
  }
  if (ended) {
    thread_.join();
  } else {
    // Still inside a read: it goes on with its own share of the state, and
    // its code must stay.
    KeepModuleForProcessLife();
    thread_.detach();
  }
}

void WinHttpBodyReader::Read(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  DWORD failure = ERROR_SUCCESS;
  try {
    ReadAll(s, failure);
  } catch (...) {
    // Nothing leaves the thread: memory ran out (the only thing that throws).
    failure = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Closed here, before the exchange hears of the end: the connection
  // serves the next request as soon as this one is over.
  s.request.Reset();
  s.connection.Reset();
  Lock::Held held(s.lock);
  s.ended = true;
  s.failure = failure;
  s.lock.Wake();
}

void WinHttpBodyReader::ReadAll(Shared& s, DWORD& failure) {
  std::vector<char> block(kReadBlock);
  int64_t total = 0;
  for (;;) {
    {
      Lock::Held held(s.lock);
      if (s.stop) return;
    }
    // No longer than the exchange may wait for these bytes: a stall window
    // from now (the last bytes came just before), or up to the deadline.
    Clock::time_point until = Clock::now() + s.window;
    if (s.deadline && *s.deadline < until) until = *s.deadline;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now() + kWinHttpSlack).count();
    DWORD limit = static_cast<DWORD>(std::clamp<long long>(left, 1, INT32_MAX));
    WinHttpSetOption(s.request.Get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);

    // Read what has arrived (up to a block) rather than wait for a whole
    // block: a slow body reaches the exchange as it comes.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(s.request.Get(), &available)) {
      failure = GetLastError();
      return;
    }
    DWORD want = std::min(available, kReadBlock);
    if (s.most >= 0) want = static_cast<DWORD>(std::min<int64_t>(want, s.most - total));
    if (want == 0) return;
    DWORD got = 0;
    if (!WinHttpReadData(s.request.Get(), block.data(), want, &got)) {
      failure = GetLastError();
      return;
    }
    if (got == 0) return;
    total += got;
    Lock::Held held(s.lock);
    while (s.pending.size() + got > kMostPending && !s.stop) {
      s.readerWaits = true;
      held.Wait(INFINITE);
      s.readerWaits = false;
    }
    if (s.stop) return;
    s.pending.insert(s.pending.end(), block.data(), block.data() + got);
    if (s.exchangeSleeps || s.pending.size() >= kWakeBytes) s.lock.Wake();
  }
}

DWORD WinHttpBodyReader::Next(Clock::time_point until, BodySink& sink, std::string_view& bytes) {
  bytes = std::string_view();
  taken_.clear();
  for (;;) {
    {
      Lock::Held held(shared_->lock);
      for (;;) {
        if (!shared_->pending.empty()) {
          taken_.swap(shared_->pending);
          if (shared_->readerWaits) shared_->lock.Wake();  // room again
          lastBytes_ = lastNews_ = Clock::now();
          bytes = std::string_view(taken_.data(), taken_.size());
          return ERROR_SUCCESS;
        }
        if (shared_->ended) return shared_->failure;
        const Clock::time_point now = Clock::now();
        if (now >= until) return ERROR_WINHTTP_TIMEOUT;
        if (now - lastNews_ >= std::chrono::milliseconds(kBeatMs)) break;
        Clock::time_point wake = std::min(until, lastNews_ + std::chrono::milliseconds(kBeatMs));
        const bool flowing = now - lastBytes_ < kFlow;
        if (flowing) wake = std::min(wake, now + kPoll);
        shared_->exchangeSleeps = !flowing;
        held.Wait(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()));
        shared_->exchangeSleeps = false;
      }
    }
    // A beat without bytes; the sink is told outside the lock, and what it
    // throws leaves from here.
    lastNews_ = Clock::now();
    sink.Waiting();
  }
}

}  // namespace velmora
