// The message of the velmora::Error an action throws, for tests that check
// what the user would read.
#pragma once

#include <functional>

#include "frame/Error.h"

namespace velmora::testing_support {

inline Text ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.Message();
  }
  return u"(no error)";
}

}  // namespace velmora::testing_support
