// The message and the kind of the velmora::Error an action throws, for tests
// that check what the user would read and what a caller would decide.
#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "frame/Error.h"

namespace velmora {

// Test failures name the kind instead of showing its bytes.
inline void PrintTo(ErrorKind kind, std::ostream* out) {
  switch (kind) {
    case ErrorKind::Other: *out << "Other"; return;
    case ErrorKind::NotFound: *out << "NotFound"; return;
    case ErrorKind::Io: *out << "Io"; return;
    case ErrorKind::Network: *out << "Network"; return;
    case ErrorKind::NameNotResolved: *out << "NameNotResolved"; return;
    case ErrorKind::HttpStatus: *out << "HttpStatus"; return;
    case ErrorKind::TooLarge: *out << "TooLarge"; return;
    case ErrorKind::Cancelled: *out << "Cancelled"; return;
  }
  *out << "ErrorKind(" << static_cast<int>(kind) << ")";
}

namespace testing_support {

inline Text ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.Message();
  }
  return u"(no error)";
}

// The kind of the Error `action` throws; nothing when it throws none.
inline std::optional<ErrorKind> ErrorKindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.Kind();
  }
  return std::nullopt;
}

}  // namespace testing_support
}  // namespace velmora
