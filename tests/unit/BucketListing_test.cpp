// Bucket listings as S3-compatible servers send them
// (tests/fixtures/buckets), and hostile documents: each read, or refused,
// whole.
#include "browser/page/BucketListing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

using test::CaseName;

std::string Fixture(const char* name) {
  std::ifstream in(std::filesystem::path(VELMORA_TESTS_DIR) / "fixtures" / "buckets" / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "2006-01-01 12:00:00.000" in UTC, or "no date".
std::string DateText(const std::optional<FileTime>& time) {
  if (!time) return "no date";
  const uint64_t ticks = uint64_t{time->high} << 32 | time->low;
  const time_t seconds = static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
  tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03u", static_cast<unsigned>(ticks % 10000000ULL / 10000ULL));
  return std::string(text) + millis;
}

// The page, one line a fact, so a difference shows as a line.
std::vector<std::string> Described(const BucketPage& page) {
  std::vector<std::string> lines;
  lines.push_back("bucket " + ToUtf8(page.name) + " | prefix '" + ToUtf8(page.prefix) + "' | delimiter " +
                  (page.delimiter ? "'" + ToUtf8(*page.delimiter) + "'" : std::string("none")) +
                  (page.secondVersion ? " | v2" : " | v1"));
  lines.push_back(std::string(page.truncated ? "truncated" : "whole") + " | marker '" + ToUtf8(page.marker) +
                  "' | next marker '" + ToUtf8(page.nextMarker) + "' | next token '" +
                  ToUtf8(page.nextContinuationToken) + "'");
  for (const BucketObject& object : page.objects) {
    lines.push_back("key '" + ToUtf8(object.key) + "' | " + std::to_string(object.size) + " | " +
                    DateText(object.modified));
  }
  for (const Text& prefix : page.commonPrefixes) lines.push_back("folder '" + ToUtf8(prefix) + "'");
  if (page.cut) lines.push_back("cut");
  if (page.unreadable) lines.push_back("unreadable " + std::to_string(page.unreadable));
  return lines;
}

struct FixtureCase {
  const char* name;
  const char* file;
  std::vector<std::string> expected;
};
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

const FixtureCase kFixtures[] = {
    {"AwsVersion1ByFolders", "aws-v1-delimiter.xml",
     {"bucket example-bucket | prefix 'photos/2006/' | delimiter '/' | v1",
      "whole | marker '' | next marker '' | next token ''",
      "key 'photos/2006/index.html' | 1234 | 2006-01-01 12:00:00.000", "folder 'photos/2006/February/'",
      "folder 'photos/2006/January/'"}},
    {"AwsVersion1MiddlePage", "aws-v1-truncated.xml",
     {"bucket quotes | prefix 'N' | delimiter '/' | v1",
      "truncated | marker 'Ned' | next marker 'Nelson' | next token ''",
      "key 'Nelson' | 5 | 2006-01-01 12:00:00.000", "key 'Neo' | 4 | 2006-01-01 12:00:00.000"}},
    {"AwsVersion2Truncated", "aws-v2-truncated.xml",
     {"bucket bucket | prefix '' | delimiter '/' | v2",
      "truncated | marker '' | next marker '' | next token '1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM='",
      "key 'happyface.jpg' | 11 | 2014-11-21 19:40:05.000", "key 'happyfacex.jpg' | 1111 | 2014-11-21 19:40:05.000"}},
    {"MinIO", "minio.xml",
     {"bucket releases | prefix 'v2/' | delimiter '/' | v2", "whole | marker '' | next marker '' | next token ''",
      "key 'v2/notes & errata.txt' | 0 | 2024-05-06 07:08:09.123",
      "key 'v2/tool-2.1.tar.gz' | 5368709120 | 2024-05-06 07:08:10.000", "folder 'v2/docs/'"}},
    {"GoogleCloudStorageXml", "gcs-xml.xml",
     {"bucket public-data | prefix '' | delimiter '/' | v1", "whole | marker '' | next marker '' | next token ''",
      "key 'README.md' | 3 | 2023-11-14 22:13:20.123",
      "key 'Gr\xC3\xBC\xC3\x9F" "e.txt' | 1 | 2023-11-14 22:13:21.000", "folder '2023/'", "folder '2024/'"}},
    {"UrlEncodedKeys", "url-encoded.xml",
     {"bucket odd | prefix 'a b/' | delimiter '/' | v2", "whole | marker '' | next marker '' | next token ''",
      "key 'a b/100% \xD0\x9E\xD1\x82.txt' | 7 | 2020-02-29 23:59:59.000"}},
    {"S3rver", "s3rver-3.7.1.xml",
     {"bucket demo | prefix '' | delimiter '/' | v1", "whole | marker '' | next marker '' | next token ''",
      "key 'top.txt' | 1 | 2027-01-04 00:20:29.000", "key '\xD0\x9E\xD1\x82.txt' | 1 | 2027-01-04 00:20:29.000",
      "folder 'a b/'"}},
};

class BucketFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BucketFixtureTest, ReadsEveryEntry) {
  const FixtureCase& c = GetParam();
  const std::optional<BucketPage> page = ReadBucketPage(Fixture(c.file), 1000);
  ASSERT_TRUE(page.has_value()) << c.file;
  EXPECT_EQ(Described(*page), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, BucketFixtureTest, ::testing::ValuesIn(kFixtures), CaseName());

// Documents that are no listing at all: refused whole.
struct RefusedCase {
  const char* name;
  std::string body;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

std::string Nested(size_t depth) {
  std::string body = "<ListBucketResult>";
  for (size_t i = 1; i < depth; ++i) body += "<x>";
  for (size_t i = 1; i < depth; ++i) body += "</x>";
  return body + "</ListBucketResult>";
}

const RefusedCase kRefused[] = {
    {"BillionLaughs",
     "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
     "<ListBucketResult><Name>&b;</Name></ListBucketResult>"},
    {"EntityOfItsOwn", "<ListBucketResult><Name>&lol;</Name></ListBucketResult>"},
    {"ReferenceToNul", "<ListBucketResult><Name>&#0;</Name></ListBucketResult>"},
    {"ReferenceToASurrogate", "<ListBucketResult><Name>&#xD800;</Name></ListBucketResult>"},
    {"ReferencePastUnicode", "<ListBucketResult><Name>&#x110000;</Name></ListBucketResult>"},
    {"ReferenceNeverEnded", "<ListBucketResult><Name>a &amp b c d e f g h</Name></ListBucketResult>"},
    {"NestedTooDeep", Nested(kMostBucketNesting + 1)},
    {"UnterminatedTag", "<ListBucketResult><Name>b</Name><Contents><Key>k</Key><Size"},
    {"UnterminatedRoot", "<ListBucketResult><Name>b</Name><Contents><Key>k</Key><Size>1</Size></Contents>"},
    {"UnterminatedComment", "<ListBucketResult><!-- </ListBucketResult>"},
    {"UnterminatedCdata", "<ListBucketResult><Name><![CDATA[b</Name></ListBucketResult>"},
    {"MismatchedEnd", "<ListBucketResult><Name>b</Prefix></ListBucketResult>"},
    {"AttributeNeverClosed", "<ListBucketResult xmlns=\"http://s3><Name>b</Name></ListBucketResult>"},
    {"TwoRoots", "<ListBucketResult/><ListBucketResult/>"},
    {"TextAfterTheRoot", "<ListBucketResult/>and more"},
    {"AnotherRoot", "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>"},
    {"OtherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ListBucketResult/>"},
    {"NoUtf8", "<ListBucketResult><Name>\xFF\xFE</Name></ListBucketResult>"},
    {"TruncationUnsaid", "<ListBucketResult><IsTruncated>maybe</IsTruncated></ListBucketResult>"},
    {"FieldWithElements", "<ListBucketResult><NextMarker>a<b/>c</NextMarker></ListBucketResult>"},
    {"Empty", ""},
};

class BucketRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BucketRefusedTest, IsNoListing) {
  EXPECT_FALSE(ReadBucketPage(GetParam().body, 1000).has_value());
}

INSTANTIATE_TEST_SUITE_P(Hostile, BucketRefusedTest, ::testing::ValuesIn(kRefused), CaseName());

TEST(BucketListingTest, NestingUpToTheLimitReads) {
  EXPECT_TRUE(ReadBucketPage(Nested(kMostBucketNesting), 10).has_value());
}

// Entries that do not read are left out; the rest of the page stands.
TEST(BucketListingTest, EntriesThatDoNotReadAreLeftOut) {
  const std::string body =
      "<ListBucketResult><Name>b</Name><Delimiter>/</Delimiter>"
      "<Contents><Size>1</Size></Contents>"                                      // no key
      "<Contents><Key>nosize</Key></Contents>"                                   // no size
      "<Contents><Key>negative</Key><Size>-1</Size></Contents>"                  // no byte count
      "<Contents><Key>huge</Key><Size>9223372036854775808</Size></Contents>"    // past int64
      "<Contents><Key>a<b/>c</Key><Size>1</Size></Contents>"                     // mixed content
      "<Contents><Key>ok</Key><Size> 42 </Size><LastModified>yesterday</LastModified></Contents>"
      "<CommonPrefixes></CommonPrefixes>"
      "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes>"
      "</ListBucketResult>";
  const std::optional<BucketPage> page = ReadBucketPage(body, 1000);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(Described(*page), (std::vector<std::string>{"bucket b | prefix '' | delimiter '/' | v1",
                                                        "whole | marker '' | next marker '' | next token ''",
                                                        "key 'ok' | 42 | no date", "folder 'p/'",
                                                        "unreadable 6"}));
}

TEST(BucketListingTest, TextIsReadAsXmlHasIt) {
  // Keys keep their spaces; references, CDATA and comments make one text.
  const std::string body =
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><!-- before --><?pi x?>\n"
      "<s3:ListBucketResult xmlns:s3=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<s3:Name>b</s3:Name><s3:Contents><s3:Key> a &lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x1F600;"
      "<![CDATA[<&amp;>]]><!-- c -->z </s3:Key><s3:Size>0</s3:Size></s3:Contents></s3:ListBucketResult>\n"
      "<!-- after -->";
  const std::optional<BucketPage> page = ReadBucketPage(body, 1000);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->objects.size(), 1u);
  EXPECT_EQ(ToUtf8(page->objects[0].key), " a <&>\"'AB\xF0\x9F\x98\x80<&amp;>z ");
}

TEST(BucketListingTest, KeepsNoMoreThanAllowed) {
  std::string body = "<ListBucketResult><Name>b</Name>";
  for (int i = 0; i < 5000; ++i) {
    body += "<Contents><Key>k" + std::to_string(i) + "</Key><Size>1</Size></Contents>";
    body += "<CommonPrefixes><Prefix>p" + std::to_string(i) + "/</Prefix></CommonPrefixes>";
  }
  body += "<IsTruncated>true</IsTruncated><NextMarker>k9</NextMarker></ListBucketResult>";
  const std::optional<BucketPage> page = ReadBucketPage(body, 100);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->objects.size() + page->commonPrefixes.size(), 100u);
  EXPECT_EQ(ToUtf8(page->objects.back().key), "k49");
  EXPECT_TRUE(page->cut);
  // What comes after the entries is read all the same.
  EXPECT_TRUE(page->truncated);
  EXPECT_EQ(ToUtf8(page->nextMarker), "k9");
}

struct DateCase {
  const char* name;
  const char* text;
  const char* expected;  // as DateText writes it
};
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

const DateCase kDates[] = {
    {"Milliseconds", "2009-10-12T17:50:30.000Z", "2009-10-12 17:50:30.000"},
    {"NoFraction", "2009-10-12T17:50:30Z", "2009-10-12 17:50:30.000"},
    {"MoreDigits", "2024-02-29T23:59:59.1234567Z", "2024-02-29 23:59:59.123"},
    {"OffsetEast", "2024-01-01T01:30:00+02:00", "2023-12-31 23:30:00.000"},
    {"OffsetWest", "2024-01-01T22:00:00.5-03:00", "2024-01-02 01:00:00.500"},
    {"NoZone", "2009-10-12T17:50:30.000", "no date"},
    {"NoTime", "2009-10-12", "no date"},
    {"Month13", "2009-13-12T17:50:30Z", "no date"},
    {"February30", "2023-02-30T00:00:00Z", "no date"},
    {"SpaceForT", "2009-10-12 17:50:30Z", "no date"},
    {"EmptyFraction", "2009-10-12T17:50:30.Z", "no date"},
    {"Words", "yesterday", "no date"},
};

class BucketDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(BucketDateTest, ReadsIsoDatesOnly) {
  EXPECT_EQ(DateText(ReadBucketDate(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Dates, BucketDateTest, ::testing::ValuesIn(kDates), CaseName());

}  // namespace
}  // namespace velmora
