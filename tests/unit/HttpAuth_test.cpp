// Logging in to servers: the digests and base64 against their standards'
// vectors, the challenges real servers send (and hostile ones), and the
// Basic and Digest credentials of RFC 7617's and RFC 7616's examples.
#include "browser/http/HttpAuth.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/http/Hashes.h"
#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

TEST(HashesTest, DigestsAndBase64GiveTheStandardsVectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Eighty bytes are more than one 64-byte block, so this is the case that carries the MD5 state
  // from one block into the next.
  EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes take two blocks although the text is shorter than one: with the padding's
  // marker byte and the 8-byte length they come to 65.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 55, 56 and 64 bytes: the padding's edges.
  EXPECT_EQ(Sha256Hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // At 55 bytes the marker and the length end exactly at 64; one byte more pushes the length into
  // a second block.
  EXPECT_EQ(Sha256Hex(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  // The message fills its block, so the padding makes a whole block of its own.
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
  EXPECT_EQ(Base64(""), "");
  // One byte left over gives two characters and two signs of padding, two bytes give three and
  // one, and three give four with none.
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foob"), "Zm9vYg==");
  EXPECT_EQ(Base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  // Bytes above 0x7F must be taken as unsigned. FF FE splits into 63, 63 and 56, which are '/',
  // '/' and '4'.
  EXPECT_EQ(Base64("\xff\xfe"), "//4=");
}

// One header and what parsing it must give. An empty list means that the header offers nothing
// that can be answered.
struct ChallengeCase {
  const char* name;
  Text header;
  // What is understood, strongest first: "basic:<realm>" or
  // "digest:<realm>:<algorithm>".
  std::vector<std::string> understood;
};
// googletest finds this by the argument's namespace, so it must stay beside the type; without it a
// failure would print the struct's raw bytes.
void PrintTo(const ChallengeCase& c, std::ostream* out) { *out << c.name; }

// Leaves out nonce, opaque, stale and qop, so the table cannot notice a change in them;
// DigestParametersAreKept checks those.
std::string Described(const AuthChallenge& c) {
  if (c.scheme == AuthScheme::kBasic) return "basic:" + ToUtf8(c.realm);
  return "digest:" + ToUtf8(c.realm) + ":" + c.algorithm;
}

// A Digest without an algorithm counts as MD5, and the algorithm comes back in one fixed spelling,
// md5-SESS as MD5-sess. A Digest is dropped when it lacks a nonce, offers only auth-int or names
// an unknown algorithm, but one with no qop at all stays. Basic stays even without a realm, and an
// unclosed quote gives an empty realm, not the text read so far.
const ChallengeCase kChallenges[] = {
    {"NginxBasic", u"Basic realm=\"Velmora basic\"", {"basic:Velmora basic"}},
    {"BasicWithCharset", u"Basic realm=\"x\", charset=\"UTF-8\"", {"basic:x"}},
    {"ApacheDigest",
     u"Digest realm=\"Velmora digest\", nonce=\"Lfv+GHk1BgA=0123\", algorithm=MD5, qop=\"auth\"",
     {"digest:Velmora digest:MD5"}},
    {"DigestBeforeBasicWhateverTheOrder", u"Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\"",
     {"digest:d:MD5", "basic:b"}},
    {"Sha256BeforeMd5", u"Digest realm=\"r\", nonce=\"n\", algorithm=MD5, Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256",
     {"digest:r:SHA-256", "digest:r:MD5"}},
    {"AlgorithmInAnyCase", u"Digest realm=\"r\", nonce=\"n\", algorithm=md5-SESS", {"digest:r:MD5-sess"}},
    // RFC 9110's own example: a scheme the plugin does not know, then Basic.
    {"UnknownSchemeThenBasic",
     u"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"", {"basic:simple"}},
    {"Token68SchemesAreSkipped", u"Negotiate abc==, NTLM, Basic realm=\"w\"", {"basic:w"}},
    {"QuotedCommaAndEscapes", u"Basic realm=\"a, \\\"b\\\" c\"", {"basic:a, \"b\" c"}},
    {"ParametersWithSpaceAroundTheirSign", u"Digest realm = \"r\" , nonce = n1, qop = \"auth-int, auth\"",
     {"digest:r:MD5"}},
    {"DigestWithoutNonce", u"Digest realm=\"r\", qop=\"auth\"", {}},
    {"DigestAuthIntOnly", u"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", {}},
    {"DigestOfAnUnknownAlgorithm", u"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256", {}},
    {"Empty", u"", {}},
    {"OnlySeparators", u" , ,, ", {}},
    {"UnclosedQuote", u"Basic realm=\"never ends", {"basic:"}},
    {"GarbageBytes", u"\x01\x02=\"\",;;==Basic", {"basic:"}},
    {"BasicWithoutRealm", u"Basic", {"basic:"}},
};

class ChallengeTest : public ::testing::TestWithParam<ChallengeCase> {};

// Comparing whole vectors checks the order and the count too, so an extra challenge fails as a
// missing one does.
TEST_P(ChallengeTest, UnderstoodStrongestFirst) {
  std::vector<std::string> got;
  for (const AuthChallenge& c : ParseChallenges(GetParam().header)) got.push_back(Described(c));
  EXPECT_EQ(got, GetParam().understood);
}
INSTANTIATE_TEST_SUITE_P(Table, ChallengeTest, ::testing::ValuesIn(kChallenges), test::CaseName());

TEST(ChallengeTest, ALongHostileHeaderEndsAndGivesNothingItCannotAnswer) {
  Text header;
  // Inside a quoted string the backslash escapes the next round's x, and that round's quote mark
  // then closes the string. Strings thus open and close through all 80,000 characters without a
  // scheme that is known.
  for (int i = 0; i < 20000; ++i) header += u"x=\"\\";
  EXPECT_TRUE(ParseChallenges(header).empty());
  EXPECT_TRUE(ParseChallenges(Text(100000, u',')).empty());
}

TEST(ChallengeTest, DigestParametersAreKept) {
  const auto challenges = ParseChallenges(
      u"Digest realm=\"r\", nonce=\"abc\", opaque=\"xyz\", stale=TRUE, qop=\"auth\", algorithm=SHA-256");
  // Stops the test here if the count is wrong, since the lines below index the first element.
  ASSERT_EQ(challenges.size(), 1u);
  EXPECT_EQ(challenges[0].nonce, "abc");
  // The flag is separate from the text, which alone could not tell an empty opaque from a missing
  // one.
  EXPECT_TRUE(challenges[0].hasOpaque);
  EXPECT_EQ(challenges[0].opaque, "xyz");
  // The header says TRUE, so the value is matched without regard to case.
  EXPECT_TRUE(challenges[0].stale);
  EXPECT_TRUE(challenges[0].qopAuth);
}

TEST(ReadableRealmTest, Utf8BytesReadAsUtf8OthersAsBytesControlsDropped) {
  // Each character stands for one byte of the header: C3 A9 is the UTF-8 form of U+00E9.
  EXPECT_EQ(ReadableRealm(u"Caf\u00c3\u00a9"), u"Caf\u00e9");
  // E9 alone is not valid UTF-8, so it is kept as the character of that number.
  EXPECT_EQ(ReadableRealm(u"Caf\u00e9"), u"Caf\u00e9");
  EXPECT_EQ(ReadableRealm(u"a\r\nb\x1b"), u"ab");
}

// Name and password are joined by a colon and then encoded. The pound sign in the second case goes
// in as the two bytes C2 A3.
TEST(CredentialsTest, BasicAsRfc7617Shows) {
  EXPECT_EQ(BasicCredentials({u"Aladdin", u"open sesame"}), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // RFC 7617, 2.1: UTF-8 where charset="UTF-8" is offered, and always here.
  EXPECT_EQ(BasicCredentials({u"test", u"123\u00a3"}), "Basic dGVzdDoxMjPCow==");
}

TEST(CredentialsTest, DigestAsRfc7616sExampleShows) {
  AuthChallenge challenge;
  challenge.scheme = AuthScheme::kDigest;
  challenge.realm = u"http-auth@example.org";
  challenge.nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  challenge.opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
  challenge.hasOpaque = true;
  challenge.qopAuth = true;
  const Login login{u"Mufasa", u"Circle of Life"};
  // The client's nonce and the use count; the count of 1 appears below as eight digits,
  // nc=00000001.
  const DigestUse use{"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", 1};
  challenge.algorithm = "MD5";
  // The whole header is compared, so the order of the parameters counts, and so does which are
  // quoted: algorithm, qop and nc are not.
  EXPECT_EQ(DigestCredentials(challenge, login, "GET", "/dir/index.html", use),
            "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
            "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", algorithm=MD5, "
            "response=\"8ca523f5e9506fed4657c9700eebdbec\", qop=auth, nc=00000001, "
            "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
            "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  challenge.algorithm = "SHA-256";
  // Only the response is looked for, as the rest of the form is checked above; the same challenge
  // and login give another hash once the algorithm changes.
  EXPECT_NE(DigestCredentials(challenge, login, "GET", "/dir/index.html", use)
                .find("response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\""),
            std::string::npos);
}

TEST(CredentialsTest, DigestQuotesWhatItCarries) {
  AuthChallenge challenge;
  challenge.scheme = AuthScheme::kDigest;
  challenge.realm = u"r\"q";
  challenge.nonce = "n";
  // A backslash goes before each quote mark and backslash in a value, so the name a\b is sent as
  // a\\b.
  const std::string header = DigestCredentials(challenge, {u"a\\b", u"p"}, "HEAD", "/x?y=\"1\"", DigestUse{});
  EXPECT_NE(header.find("username=\"a\\\\b\""), std::string::npos) << header;
  EXPECT_NE(header.find("realm=\"r\\\"q\""), std::string::npos) << header;
  EXPECT_NE(header.find("uri=\"/x?y=\\\"1\\\"\""), std::string::npos) << header;
  // The challenge never sets qopAuth, so this also relies on its default being false.
  EXPECT_EQ(header.find("qop="), std::string::npos) << "no qop offered: the old form";
}

}  // namespace
}  // namespace velmora
