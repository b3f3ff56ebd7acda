// A response body kept whole in memory, with the number of writes that
// brought it (streaming tests check that bodies arrive in several blocks).
#pragma once

#include <string>

#include "frame/HttpTransport.h"

namespace velmora::testing_support {

class StringSink : public BodySink {
 public:
  void Write(const char* data, size_t size) override {
    text.append(data, size);
    ++writes;
  }
  std::string text;
  int writes = 0;
};

}  // namespace velmora::testing_support
