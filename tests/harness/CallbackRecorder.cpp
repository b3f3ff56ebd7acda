/*
 * Carries plugin callbacks, which are plain functions without a context, to the recorder in
 * g_active, which the constructor fills. The callback set is a template argument of each thunk, so
 * the pointer the plugin holds already tells which set it calls through. The recorder numbers the
 * call, copies its strings, stores it and runs the test's hook. With no recorder alive, thunks
 * record nothing and answer 0 or FALSE.
 */
#include "CallbackRecorder.h"

#include <algorithm>
#include <cwchar>

namespace velmora::harness {
namespace {

CallbackRecorder* g_active = nullptr;

// Null and empty text both come out empty, so the records keep separate null flags.
std::wstring Copy(const WCHAR* text) { return text ? std::wstring(text) : std::wstring(); }

template <int Set>
int __stdcall ProgressThunk(int pluginNr, const WCHAR* source, const WCHAR* target, int percent) {
  return g_active ? g_active->OnProgress(Set, pluginNr, source, target, percent) : 0;
}

template <int Set>
void __stdcall LogThunk(int pluginNr, int msgType, const WCHAR* text) {
  if (g_active) g_active->OnLog(Set, pluginNr, msgType, text);
}

template <int Set>
BOOL __stdcall RequestThunk(int pluginNr, int type, const WCHAR* title, const WCHAR* text,
                            WCHAR* buffer, int maxLen) {
  return g_active ? g_active->OnRequest(Set, pluginNr, type, title, text, buffer, maxLen) : FALSE;
}

constexpr ProgressProcW kProgress[] = {&ProgressThunk<0>, &ProgressThunk<1>};
constexpr LogProcW kLog[] = {&LogThunk<0>, &LogThunk<1>};
constexpr RequestProcW kRequest[] = {&RequestThunk<0>, &RequestThunk<1>};
static_assert(std::size(kProgress) == CallbackRecorder::kCallbackSets);

}  // namespace

CallbackRecorder::CallbackRecorder() { g_active = this; }

CallbackRecorder::~CallbackRecorder() {
  // A later recorder may hold the slot by now and must keep it.
  if (g_active == this) g_active = nullptr;
}

// The set is an unchecked index: 0 or 1.
ProgressProcW CallbackRecorder::Progress(int set) const { return kProgress[set]; }
LogProcW CallbackRecorder::Log(int set) const { return kLog[set]; }
RequestProcW CallbackRecorder::Request(int set) const { return kRequest[set]; }

// Numbering, queued answers and the progress answer survive, so sequence numbers keep rising.
void CallbackRecorder::Clear() {
  progress_.clear();
  logs_.clear();
  requests_.clear();
}

int CallbackRecorder::OnProgress(int set, int pluginNr, const WCHAR* source, const WCHAR* target,
                                 int percent) {
  ProgressCall call{++sequence_, set, pluginNr, Copy(source), Copy(target),
                    source == nullptr, target == nullptr, percent};
  progress_.push_back(call);
  if (onProgress) onProgress(call);
  // Read after the hook, which can thus change the answer to this very call.
  return progressAnswer_;
}

void CallbackRecorder::OnLog(int set, int pluginNr, int msgType, const WCHAR* text) {
  LogCall call{++sequence_, set, pluginNr, msgType, Copy(text), text == nullptr};
  logs_.push_back(call);
  if (onLog) onLog(call);
}

BOOL CallbackRecorder::OnRequest(int set, int pluginNr, int type, const WCHAR* title,
                                 const WCHAR* text, WCHAR* buffer, int maxLen) {
  RequestCall call;
  call.sequence = ++sequence_;
  call.callbackSet = set;
  call.pluginNr = pluginNr;
  call.type = type;
  call.title = Copy(title);
  call.text = Copy(text);
  call.titleNull = title == nullptr;
  call.textNull = text == nullptr;
  call.bufferNull = buffer == nullptr;
  call.maxLen = maxLen;
  if (buffer && maxLen > 0) {
    // Read only within the size the plugin declared.
    size_t length = 0;
    while (length < static_cast<size_t>(maxLen) && buffer[length] != 0) ++length;
    call.prefill.assign(buffer, length);
  }

  Answer answer;
  // Any request type uses up an answer, message boxes included.
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
    call.scripted = true;
  } else {
    // Unscripted: a message box is confirmed, a question cancelled.
    answer.confirm = type == kRequestMsgOk;
  }
  // A cancelling answer's text is written too. With maxLen 4, "abcdef" gives units = min(6, 3) =
  // 3: "abc" and the zero at index 3.
  if (answer.text && buffer && maxLen > 0) {
    size_t units = std::min(answer.text->size(), static_cast<size_t>(maxLen) - 1);
    std::wmemcpy(buffer, answer.text->data(), units);
    buffer[units] = 0;
    call.written = answer.text->substr(0, units);
  }
  call.result = answer.confirm ? TRUE : FALSE;
  requests_.push_back(call);
  if (onRequest) onRequest(requests_.back());
  return call.result;
}

}  // namespace velmora::harness
