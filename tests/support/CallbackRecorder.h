// The host's side of the three callbacks, for every host of the tests: the
// unit tests, the in-process plugin tests, the native dlopen driver, the
// Windows harness and the benchmark host. Every call is recorded; questions
// are answered from a queue that the test (or a script) fills beforehand.
// The plugin gets plain function pointers without a context, so the
// recorder that receives them is a process-wide slot: the newest recorder
// alive, one host at a time, as in the file manager. Callbacks may come from
// several threads at once, and from inside one another: records are kept
// under a lock, never held while a test's hook runs.
// Built on the interface's own types only (frame/WfxTypes.h), so it compiles
// for the native build and for MinGW alike.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "frame/WfxTypes.h"

namespace velmora::testing_support {

using HostText = std::u16string;

struct ProgressCall {
  int sequence = 0;     // position among all recorded callbacks
  int callbackSet = 0;  // which set of callbacks FsInitW was handed
  int32_t pluginNr = 0;
  HostText source, target;
  bool sourceNull = false, targetNull = false;
  int32_t percent = 0;
};

struct LogCall {
  int sequence = 0;
  int callbackSet = 0;
  int32_t pluginNr = 0;
  int32_t msgType = 0;
  HostText text;
  bool textNull = false;
};

struct RequestCall {
  int sequence = 0;
  int callbackSet = 0;
  int32_t pluginNr = 0;
  int32_t type = 0;
  HostText title, text;
  bool titleNull = false, textNull = false, bufferNull = false;
  int32_t maxLen = 0;
  HostText prefill;       // the buffer before the answer, up to its first zero
  bool scripted = false;  // false: no queued answer was used
  int32_t result = 0;
  std::optional<HostText> written;  // what the answer wrote into the buffer
};

// One scripted answer to a question: confirm or cancel, and optionally a
// text written into the buffer, cut to the buffer with its terminator. A
// host that fills the whole buffer and leaves no terminator is `unterminated`.
struct Answer {
  bool confirm = true;
  std::optional<HostText> text;
  bool unterminated = false;
};

class CallbackRecorder {
 public:
  // How many callback sets exist; FsInitW gets the functions of one of them.
  static constexpr int kCallbackSets = 2;

  CallbackRecorder();
  ~CallbackRecorder();
  CallbackRecorder(const CallbackRecorder&) = delete;
  CallbackRecorder& operator=(const CallbackRecorder&) = delete;

  wfx::ProgressProc Progress(int set = 0) const;
  wfx::LogProc Log(int set = 0) const;
  wfx::RequestProc Request(int set = 0) const;

  // Answers for the next questions, in order. A question with none left is
  // cancelled; a message box is confirmed and takes no answer.
  void QueueAnswer(Answer answer);
  void Confirm(HostText text) { QueueAnswer({true, std::move(text)}); }
  void Confirm() { QueueAnswer({true, std::nullopt}); }
  void Cancel() { QueueAnswer({false, std::nullopt}); }
  size_t PendingAnswers() const;
  // What the progress callback answers on the calling thread from now on
  // (non-zero asks the plugin to stop).
  void SetProgressAnswer(int32_t answer);

  // Copies of the records so far.
  std::vector<ProgressCall> ProgressCalls() const;
  std::vector<LogCall> LogCalls() const;
  std::vector<RequestCall> Requests() const;
  size_t TotalCalls() const;
  void Clear();

  // Runs `action` once, from inside the next progress callback.
  void DuringNextProgress(std::function<void()> action);

  // Called after each recorded callback (a console host prints them live).
  std::function<void(const ProgressCall&)> onProgress;
  std::function<void(const LogCall&)> onLog;
  std::function<void(const RequestCall&)> onRequest;

  // Entry points of the callbacks handed to the plugin.
  int32_t OnProgress(int set, int32_t pluginNr, const wfx::WChar* source, const wfx::WChar* target,
                     int32_t percent);
  void OnLog(int set, int32_t pluginNr, int32_t msgType, const wfx::WChar* text);
  int32_t OnRequest(int set, int32_t pluginNr, int32_t type, const wfx::WChar* title,
                    const wfx::WChar* text, wfx::WChar* buffer, int32_t maxLen);

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::map<std::thread::id, int32_t> progressAnswers_;  // 0 for threads not named
  std::function<void()> nextProgressAction_;
  int sequence_ = 0;
  std::vector<ProgressCall> progress_;
  std::vector<LogCall> logs_;
  std::vector<RequestCall> requests_;
};

}  // namespace velmora::testing_support
