#include "frame/Error.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>

#include "tests/support/ErrorText.h"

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

TEST(Error, KindTravelsWithTheMessageAndLeavesItAsItIs) {
  EXPECT_EQ(Error(u"refused").Kind(), ErrorKind::Other) << "an error without a kind is Other";
  for (const ErrorKind kind : {ErrorKind::Other, ErrorKind::NotFound, ErrorKind::Io, ErrorKind::Network,
                               ErrorKind::NameNotResolved, ErrorKind::HttpStatus, ErrorKind::TooLarge,
                               ErrorKind::Cancelled}) {
    const Error error(kind, u"Cannot open file \"\u00e9\".");
    EXPECT_EQ(error.Kind(), kind);
    EXPECT_EQ(error.Message(), u"Cannot open file \"\u00e9\".");
    EXPECT_STREQ(error.what(), "Cannot open file \"\xC3\xA9\".");
    EXPECT_EQ(MessageOf(error), error.Message());
  }
  // A copy (as a rethrow or an exception_ptr makes) keeps the kind.
  const std::exception_ptr parked = std::make_exception_ptr(Error(ErrorKind::Network, u"reset"));
  EXPECT_EQ(testing_support::ErrorKindOf([&] { std::rethrow_exception(parked); }), ErrorKind::Network);
}

}  // namespace
}  // namespace velmora
