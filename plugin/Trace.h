// A call trace of the exports for tests with a real host: when the
// environment variable VELMORA_TRACE_LOG names a file, every export appends
// one line with its name and main arguments, and the thread it came on
// (" thread=main" or " thread=<number>" at the end of the line). Unset, nothing is written and
// each export pays one test of a cached flag.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::trace {

// True when tracing is on (the variable was set when first asked).
bool On() noexcept;
// Appends `line` and a line feed to the trace file; never fails.
void Write(const std::string& line) noexcept;

// Argument forms for trace lines: UTF-8 text (or "(null)"), numbers.
std::string Arg(const char16_t* text);
std::string Arg(int64_t value);

}  // namespace velmora::trace
