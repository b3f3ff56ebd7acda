// The host's side of the three callbacks. Every call is recorded; questions
// are answered from a queue that the test (or the script of velmora-host)
// fills beforehand. The module gets plain function pointers without a
// context, so the recorder that receives them is a process-wide slot: one
// host, one thread, as in the file manager.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WfxExports.h"

namespace velmora::harness {

struct ProgressCall {
  int sequence = 0;     // position among all recorded callbacks
  int callbackSet = 0;  // which set of callbacks FsInitW handed over
  int pluginNr = 0;
  std::wstring source, target;
  bool sourceNull = false, targetNull = false;
  int percent = 0;
};

struct LogCall {
  int sequence = 0;
  int callbackSet = 0;
  int pluginNr = 0;
  int msgType = 0;
  std::wstring text;
  bool textNull = false;
};

struct RequestCall {
  int sequence = 0;
  int callbackSet = 0;
  int pluginNr = 0;
  int type = 0;
  std::wstring title, text;
  bool titleNull = false, textNull = false, bufferNull = false;
  int maxLen = 0;
  std::wstring prefill;  // the buffer before the answer, up to its first zero
  bool scripted = false;  // false: the queue was empty and the default answer given
  BOOL result = FALSE;
  std::optional<std::wstring> written;  // what the answer wrote into the buffer
};

// One scripted answer: confirm or cancel, and optionally a text written into
// the buffer (cut to the buffer's size, terminator included).
struct Answer {
  bool confirm = true;
  std::optional<std::wstring> text;
};

class CallbackRecorder {
 public:
  // How many callback sets exist; FsInitW gets the functions of one of them.
  static constexpr int kCallbackSets = 2;

  CallbackRecorder();
  ~CallbackRecorder();
  CallbackRecorder(const CallbackRecorder&) = delete;
  CallbackRecorder& operator=(const CallbackRecorder&) = delete;

  ProgressProcW Progress(int set) const;
  LogProcW Log(int set) const;
  RequestProcW Request(int set) const;

  void QueueAnswer(Answer answer) { answers_.push_back(std::move(answer)); }
  void Confirm(std::wstring text) { QueueAnswer({true, std::move(text)}); }
  void Confirm() { QueueAnswer({true, std::nullopt}); }
  void Cancel() { QueueAnswer({false, std::nullopt}); }
  size_t PendingAnswers() const { return answers_.size(); }
  // What the progress callback answers (non-zero asks the plugin to abort).
  void SetProgressAnswer(int answer) { progressAnswer_ = answer; }

  const std::vector<ProgressCall>& ProgressCalls() const { return progress_; }
  const std::vector<LogCall>& LogCalls() const { return logs_; }
  const std::vector<RequestCall>& Requests() const { return requests_; }
  size_t TotalCalls() const { return progress_.size() + logs_.size() + requests_.size(); }
  void Clear();

  // Called after each recorded callback (velmora-host prints them live).
  std::function<void(const ProgressCall&)> onProgress;
  std::function<void(const LogCall&)> onLog;
  std::function<void(const RequestCall&)> onRequest;

  // Entry points of the thunks.
  int OnProgress(int set, int pluginNr, const WCHAR* source, const WCHAR* target, int percent);
  void OnLog(int set, int pluginNr, int msgType, const WCHAR* text);
  BOOL OnRequest(int set, int pluginNr, int type, const WCHAR* title, const WCHAR* text,
                 WCHAR* buffer, int maxLen);

 private:
  std::deque<Answer> answers_;
  int progressAnswer_ = 0;
  int sequence_ = 0;
  std::vector<ProgressCall> progress_;
  std::vector<LogCall> logs_;
  std::vector<RequestCall> requests_;
};

}  // namespace velmora::harness
