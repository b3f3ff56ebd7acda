#include "plugin/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "frame/Text.h"

namespace velmora::trace {
namespace {

// The file named at the first call; empty: tracing off.
const std::string& TracePath() {
  static const std::string path = [] {
    const char* value = std::getenv("VELMORA_TRACE_LOG");
    return std::string(value ? value : "");
  }();
  return path;
}

// The thread a call came on: "main" for the process's first thread (on
// Linux; Windows tells no such thing), else the system's number for it.
std::string ThisThread() {
#ifdef _WIN32
  return std::to_string(GetCurrentThreadId());
#else
  const long id = ::syscall(SYS_gettid);
  return id == ::getpid() ? std::string("main") : std::to_string(id);
#endif
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool On() noexcept {
  try {
    return !TracePath().empty();
  } catch (...) {
    return false;
  }
}

void Write(const std::string& line) noexcept {
  try {
    // Opened per line: every line is on disk even if the host dies next.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(TracePath().c_str(), "a"));
    if (!file) return;
    // One write a line, so lines of calls on several threads never mix.
    const std::string whole = line + " thread=" + ThisThread() + "\n";
    std::fputs(whole.c_str(), file.get());
  } catch (...) {
  }
}

std::string Arg(const char16_t* text) { return text ? "\"" + ToUtf8(text) + "\"" : "(null)"; }

std::string Arg(int64_t value) { return std::to_string(value); }

}  // namespace velmora::trace
