// The one decoder of percent-escapes: UTF-8 where the escapes spell it, the
// page's encoding where they do not and it is given, else as written.
#include "browser/url/PercentDecoding.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

enum class Decoding { kAll, kKeepAscii, kLatin1ForOtherBytes };

struct DecodeCase {
  const char* name;
  Text text;
  Decoding decoding;
  Text expected;
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class PercentDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodingTest, DecodesAsTheTableSays) {
  const DecodeCase& c = GetParam();
  const std::unique_ptr<TextConverter> latin1 = SystemEnv().NewTextConverter("ISO-8859-1");
  ASSERT_NE(latin1, nullptr);
  PercentDecoding how;
  how.keepAscii = c.decoding == Decoding::kKeepAscii;
  if (c.decoding == Decoding::kLatin1ForOtherBytes) how.otherBytes = latin1.get();
  EXPECT_EQ(DecodePercentEscapes(c.text, how), c.expected);
}

constexpr auto kAll = Decoding::kAll;
constexpr auto kKeepAscii = Decoding::kKeepAscii;
constexpr auto kLatin1 = Decoding::kLatin1ForOtherBytes;

INSTANTIATE_TEST_SUITE_P(
    Table, PercentDecodingTest,
    ::testing::Values(
        DecodeCase{"NoEscapes", u"plain name.txt", kAll, u"plain name.txt"},
        DecodeCase{"Empty", u"", kAll, u""},
        DecodeCase{"AsciiEscapes", u"a%20b%2Fc%3f", kAll, u"a b/c?"},
        DecodeCase{"Utf8TwoBytes", u"Gr%C3%BC%C3%9Fe", kAll, u"Gr\u00fc\u00dfe"},
        DecodeCase{"Utf8LowerCaseHex", u"%d0%9e%d1%82", kAll, u"\u041e\u0442"},
        DecodeCase{"Utf8FourBytes", u"%F0%9F%98%80", kAll, u"\U0001F600"},
        DecodeCase{"Latin1ByteStaysWithoutCodec", u"caf%E9", kAll, u"caf%E9"},
        DecodeCase{"GoodSequencesOfAMixedRunDecode", u"%E2%82%AC%C3", kAll, u"\u20ac%C3"},
        DecodeCase{"EncodedSurrogateStays", u"%ED%A0%80", kAll, u"%ED%A0%80"},
        DecodeCase{"OverlongStays", u"%C0%AF", kAll, u"%C0%AF"},
        DecodeCase{"NulDecodes", u"a%00b", kAll, Text(u"a\0b", 3)},
        DecodeCase{"HalfEscapesStay", u"100%.txt%4%zz%", kAll, u"100%.txt%4%zz%"},
        DecodeCase{"EscapeAtTheEnd", u"x%41", kAll, u"xA"},
        DecodeCase{"CharactersStay", u"\u00e9%C3%A9", kAll, u"\u00e9\u00e9"},
        DecodeCase{"KeepAsciiKeepsAsciiEscapes", u"a%2Fb%20%C3%BC", kKeepAscii, u"a%2Fb%20\u00fc"},
        DecodeCase{"KeepAsciiBetweenBytesOfACharacter", u"%C3%2F%BC", kKeepAscii, u"%C3%2F%BC"},
        DecodeCase{"Latin1ReadsARunThatIsNoUtf8", u"caf%E9%20x", kLatin1, u"caf\u00e9 x"},
        DecodeCase{"Latin1LeavesUtf8AsUtf8", u"caf%C3%A9", kLatin1, u"caf\u00e9"},
        DecodeCase{"Latin1TakesTheWholeRun", u"%E2%82%AC%E9", kLatin1, u"\u00e2\u0082\u00ac\u00e9"}),
    test::CaseName());

}  // namespace
}  // namespace velmora
