#include "tests/support/CallbackRecorder.h"

#include <utility>

#include <algorithm>
#include <iterator>

namespace velmora::testing_support {
namespace {

using wfx::WChar;

// Recorders alive, oldest first; the last one receives the callbacks. A
// host may make its next recorder before the last one goes.
std::mutex& AliveMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<CallbackRecorder*>& Alive() {
  static std::vector<CallbackRecorder*> alive;
  return alive;
}

CallbackRecorder* Active() {
  std::lock_guard<std::mutex> lock(AliveMutex());
  return Alive().empty() ? nullptr : Alive().back();
}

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

CallbackRecorder::CallbackRecorder() {
  std::lock_guard<std::mutex> lock(AliveMutex());
  Alive().push_back(this);
}

CallbackRecorder::~CallbackRecorder() {
  std::lock_guard<std::mutex> lock(AliveMutex());
  auto& alive = Alive();
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

void CallbackRecorder::QueueAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(answer));
}

size_t CallbackRecorder::PendingAnswers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_.size();
}

void CallbackRecorder::SetProgressAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  progressAnswers_[std::this_thread::get_id()] = answer;
}

void CallbackRecorder::DuringNextProgress(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextProgressAction_ = std::move(action);
}

std::vector<ProgressCall> CallbackRecorder::ProgressCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

std::vector<LogCall> CallbackRecorder::LogCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logs_;
}

std::vector<RequestCall> CallbackRecorder::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t CallbackRecorder::TotalCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_.size() + logs_.size() + requests_.size();
}

wfx::ProgressProc CallbackRecorder::Progress(int set) const { return kProgress[set]; }
wfx::LogProc CallbackRecorder::Log(int set) const { return kLog[set]; }
wfx::RequestProc CallbackRecorder::Request(int set) const { return kRequest[set]; }

void CallbackRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.clear();
  logs_.clear();
  requests_.clear();
}

int32_t CallbackRecorder::OnProgress(int set, int32_t pluginNr, const WChar* source, const WChar* target,
                                     int32_t percent) {
  std::function<void()> action;
  int32_t answer = 0;
  ProgressCall call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    call = ProgressCall{++sequence_, set, pluginNr, Copy(source), Copy(target),
                        source == nullptr, target == nullptr, percent};
    progress_.push_back(call);
    action = std::exchange(nextProgressAction_, nullptr);
    const auto found = progressAnswers_.find(std::this_thread::get_id());
    if (found != progressAnswers_.end()) answer = found->second;
  }
  if (onProgress) onProgress(call);
  if (action) action();
  return answer;
}

void CallbackRecorder::OnLog(int set, int32_t pluginNr, int32_t msgType, const WChar* text) {
  LogCall call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    call = LogCall{++sequence_, set, pluginNr, msgType, Copy(text), text == nullptr};
    logs_.push_back(call);
  }
  if (onLog) onLog(call);
}

int32_t CallbackRecorder::OnRequest(int set, int32_t pluginNr, int32_t type, const WChar* title,
                                    const WChar* text, WChar* buffer, int32_t maxLen) {
  std::unique_lock<std::mutex> lock(mutex_);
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
  lock.unlock();
  if (onRequest) onRequest(call);
  return call.result;
}

}  // namespace velmora::testing_support
