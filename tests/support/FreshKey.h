// Keys of the test server's fault routes: the server counts the tries of a
// key, so every download that must start from its first try needs a key of
// its own, also across test programs sharing one server.
#pragma once

#include <chrono>
#include <string>

namespace velmora::testing_support {

inline std::string FreshKey(const std::string& name) {
  static int counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return name + "-" + std::to_string(now) + "-" + std::to_string(++counter);
}

}  // namespace velmora::testing_support
