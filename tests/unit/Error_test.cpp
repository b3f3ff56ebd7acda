#include "frame/Error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace velmora {
namespace {

TEST(MessageOf, SaysWhatWentWrongInTheUsersWords) {
  EXPECT_EQ(MessageOf(Error(u"Cannot create file \"x\".")), u"Cannot create file \"x\".");
  // The run-time library's name for running out of memory is no message.
  const Text outOfMemory = MessageOf(std::bad_alloc());
  EXPECT_EQ(outOfMemory.find(u"bad_alloc"), Text::npos);
  EXPECT_NE(outOfMemory.find(u"not enough memory"), Text::npos);
  EXPECT_EQ(MessageOf(std::runtime_error("gr\xC3\xBC\xC3\x9F" "e")), u"gr\u00fc\u00dfe");
}

}  // namespace
}  // namespace velmora
