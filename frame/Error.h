// The one error type of the plugin: a readable UTF-16 message. Lower layers
// throw it; the exported operations that can fail catch it at their top and
// show the message to the user.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "frame/Text.h"

namespace velmora {

class Error : public std::exception {
 public:
  explicit Error(Text message) : message_(std::move(message)), utf8_(ToUtf8(message_)) {}
  const Text& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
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
