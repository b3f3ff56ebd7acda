// The one error type of the plugin: a readable UTF-16 message. Lower layers
// throw it; the exported operations that can fail catch it at their top and
// show the message to the user.
#pragma once

#include <exception>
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

}  // namespace velmora
