#include "tests/support/CallbackRecorder.h"

#include <utility>

#include <algorithm>
#include <iterator>

namespace velmora::testing_support {
namespace {

using wfx::WChar;

// Recorders alive, oldest first; the last one receives the callbacks. A
// host may make its next recorder before the last one goes.
std::vector<CallbackRecorder*>& Alive() {
  static std::vector<CallbackRecorder*> alive;
  return alive;
}

CallbackRecorder* Active() { return Alive().empty() ? nullptr : Alive().back(); }

HostText Copy(const WChar* text) { return text ? HostText(text) : HostText(); }

template <int Set>
int32_t WFX_CALL ProgressThunk(int32_t pluginNr, const WChar* source, const WChar* target, int32_t percent) {
  CallbackRecorder* active = Active();
  return active ? active->OnProgress(Set, pluginNr, source, target, percent) : 0;
}

template <int Set>
void WFX_CALL LogThunk(int32_t pluginNr, int32_t msgType, const WChar* text) {
  if (CallbackRecorder* active = Active()) active->OnLog(Set, pluginNr, msgType, text);
}

template <int Set>
int32_t WFX_CALL RequestThunk(int32_t pluginNr, int32_t type, const WChar* title, const WChar* text,
                              WChar* buffer, int32_t maxLen) {
  CallbackRecorder* active = Active();
  return active ? active->OnRequest(Set, pluginNr, type, title, text, buffer, maxLen) : 0;
}

constexpr wfx::ProgressProc kProgress[] = {&ProgressThunk<0>, &ProgressThunk<1>};
constexpr wfx::LogProc kLog[] = {&LogThunk<0>, &LogThunk<1>};
constexpr wfx::RequestProc kRequest[] = {&RequestThunk<0>, &RequestThunk<1>};
static_assert(std::size(kProgress) == CallbackRecorder::kCallbackSets);

}  // namespace

CallbackRecorder::CallbackRecorder() { Alive().push_back(this); }

CallbackRecorder::~CallbackRecorder() {
  auto& alive = Alive();
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

wfx::ProgressProc CallbackRecorder::Progress(int set) const { return kProgress[set]; }
wfx::LogProc CallbackRecorder::Log(int set) const { return kLog[set]; }
wfx::RequestProc CallbackRecorder::Request(int set) const { return kRequest[set]; }

void CallbackRecorder::Clear() {
  progress_.clear();
  logs_.clear();
  requests_.clear();
}

int32_t CallbackRecorder::OnProgress(int set, int32_t pluginNr, const WChar* source, const WChar* target,
                                     int32_t percent) {
  ProgressCall call{++sequence_, set, pluginNr, Copy(source), Copy(target),
                    source == nullptr, target == nullptr, percent};
  progress_.push_back(call);
  if (onProgress) onProgress(call);
  if (nextProgressAction_) std::exchange(nextProgressAction_, nullptr)();
  return progressAnswer_;
}

void CallbackRecorder::OnLog(int set, int32_t pluginNr, int32_t msgType, const WChar* text) {
  LogCall call{++sequence_, set, pluginNr, msgType, Copy(text), text == nullptr};
  logs_.push_back(call);
  if (onLog) onLog(call);
}

int32_t CallbackRecorder::OnRequest(int set, int32_t pluginNr, int32_t type, const WChar* title,
                                    const WChar* text, WChar* buffer, int32_t maxLen) {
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
  const size_t room = buffer && maxLen > 0 ? static_cast<size_t>(maxLen) : 0;
  // Read only within the size the plugin declared.
  if (room > 0) call.prefill.assign(buffer, std::find(buffer, buffer + room, WChar{0}));

  Answer answer;  // a message box: confirmed
  if (type != wfx::RT_MsgOK) {
    if (answers_.empty()) {
      answer.confirm = false;
    } else {
      answer = std::move(answers_.front());
      answers_.pop_front();
      call.scripted = true;
    }
  }
  if (answer.text && room > 0) {
    const size_t units = std::min(answer.text->size(), answer.unterminated ? room : room - 1);
    std::copy_n(answer.text->begin(), units, buffer);
    if (units < room) buffer[units] = 0;
    call.written = answer.text->substr(0, units);
  }
  call.result = answer.confirm ? 1 : 0;
  requests_.push_back(call);
  if (onRequest) onRequest(requests_.back());
  return call.result;
}

}  // namespace velmora::testing_support
