// The one error type of the plugin: a readable UTF-16 message and what kind
// of failure it is. Lower layers throw it; callers that react to a failure
// test its kind (a missing file is not a broken disk), and the exported
// operations that can fail catch it at their top and show the message.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "frame/Text.h"

namespace velmora {

enum class ErrorKind {
  Other,       // refused input, an unsupported address, anything else
  NotFound,    // no such file or folder (a folder read as a file is none either)
  Io,          // the file system failed: no access, a full disk, ...
  Network,     // no connection, a reset, a timeout, a bad certificate, a cut body
  NameNotResolved,  // the server's name did not resolve: no server was reached
  HttpStatus,  // the server answered, but not with what was asked
  TooLarge,    // more than the plugin will hold in memory, or memory ran out
  Cancelled,   // the user stopped it: nothing to show
};

class Error : public std::exception {
 public:
  explicit Error(Text message) : Error(ErrorKind::Other, std::move(message)) {}
  Error(ErrorKind kind, Text message) : kind_(kind), message_(std::move(message)), utf8_(ToUtf8(message_)) {}
  ErrorKind Kind() const noexcept { return kind_; }
  const Text& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  ErrorKind kind_;
  Text message_;
  std::string utf8_;
};

// The message to show for any exception that reached the top of an
// operation: a run-time library's own words ("std::bad_alloc") mean nothing
// to a user.
inline Text MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->Message();
  if (dynamic_cast<const std::bad_alloc*>(&error)) {
    return u"There is not enough memory for this page or file.";
  }
  return FromUtf8(error.what());
}

}  // namespace velmora
