// The body of a WinHTTP answer, read on a thread of its own and handed to
// the exchange's thread as it comes. A synchronous WinHTTP read waits until
// bytes come or its time-out passes, and under Wine nothing else ends it
// (not closing the request, not cancelling the thread's I/O), so the
// exchange's thread never makes one itself: it waits for the reader in
// beats, tells its sink of a long wait, and can stop at any moment. A
// reader stopped inside a read ends by itself when the read does (at the
// latest at its time-out), the module kept loaded for it (ModuleLife.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "frame/HttpTransport.h"
#include "platform/windows/WinHandles.h"

namespace velmora {

class WinHttpBodyReader {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts reading the body of `request`, whose head is in: at most `most`
  // bytes (-1: as many as come), so that an answer going past its length is
  // seen by its first byte too many and read no further. Each read may wait
  // a stall window (`window`) from the last bytes, and not past `deadline`:
  // never shorter than the exchange's own wait, so the exchange's limits
  // are what ends it. The reader closes the request, then its connection,
  // when it ends.
  WinHttpBodyReader(InternetHandle connection, InternetHandle request, int64_t most, Clock::duration window,
                    std::optional<Clock::time_point> deadline);
  // Stops the reader and waits a moment for it to end; one still inside a
  // read is left to end by itself.
  ~WinHttpBodyReader();
  WinHttpBodyReader(const WinHttpBodyReader&) = delete;
  WinHttpBodyReader& operator=(const WinHttpBodyReader&) = delete;

  // The next bytes (valid until the next call), none once the body has
  // ended; ERROR_SUCCESS then, else the WinHTTP error that ended the body,
  // or ERROR_WINHTTP_TIMEOUT when none came by `until`. While it waits,
  // `sink` is told about every beat (what it throws ends the wait).
  DWORD Next(Clock::time_point until, BodySink& sink, std::string_view& bytes);

 private:
  struct Shared;
  // The reader thread: reads until the body ends, fails (`failure`) or is
  // stopped, then closes the handles and says it has ended.
  static void Read(const std::shared_ptr<Shared>& shared);
  static void ReadAll(Shared& shared, DWORD& failure);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::vector<char> taken_;     // the bytes Next handed over last
  Clock::time_point lastBytes_;  // when bytes were handed over last
  Clock::time_point lastNews_;   // that, or when the sink was last told of a wait
};

}  // namespace velmora
