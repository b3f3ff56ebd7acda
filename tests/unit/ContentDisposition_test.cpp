// The Content-Disposition header: its type, the name the server gives the
// file (RFC 6266 and RFC 8187, and what real servers send), and that name
// made safe to create.
#include "browser/http/ContentDisposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/CaseNames.h"

namespace velmora {

void PrintTo(ContentDisposition::Type type, std::ostream* out) {
  switch (type) {
    case ContentDisposition::Type::kInline: *out << "inline"; break;
    case ContentDisposition::Type::kAttachment: *out << "attachment"; break;
    case ContentDisposition::Type::kOther: *out << "other"; break;
  }
}

namespace {

using namespace std::string_literals;
using Type = ContentDisposition::Type;
const std::optional<Text> kNoName;

Text Repeat(char16_t c, size_t times) { return Text(times, c); }

struct ParseCase {
  const char* name;
  Text value;  // one character per header byte, as the transports read it
  Type type;
  std::optional<Text> fileName;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class DispositionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DispositionParseTest, ReadsTypeAndName) {
  const ParseCase& c = GetParam();
  const ContentDisposition disposition = ParseContentDisposition(c.value);
  EXPECT_EQ(disposition.type, c.type);
  EXPECT_EQ(disposition.fileName, c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc, DispositionParseTest,
    ::testing::Values(
        // RFC 6266, appendix D.
        ParseCase{"TokenName", u"Attachment; filename=example.html", Type::kAttachment, u"example.html"},
        ParseCase{"QuotedNameUpperCase", u"INLINE; FILENAME= \"an example.html\"", Type::kInline,
                  u"an example.html"},
        ParseCase{"ExtendedName", u"attachment; filename*= UTF-8''%e2%82%ac%20rates", Type::kAttachment,
                  u"\u20AC rates"},
        ParseCase{"ExtendedNameAfterFallback", u"attachment; filename=\"EURO rates\"; filename*=utf-8''%e2%82%ac%20rates",
                  Type::kAttachment, u"\u20AC rates"},
        // RFC 8187, 3.2.2 and 3.2.3, with filename* as the parameter.
        ParseCase{"UsAsciiWithLanguage", u"attachment; filename*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A",
                  Type::kAttachment, u"This is ***fun***"},
        ParseCase{"Latin1", u"attachment; filename*=iso-8859-1'en'%A3%20rates", Type::kAttachment, u"\u00A3 rates"},
        ParseCase{"Utf8PoundAndEuro", u"attachment; filename*=UTF-8''%c2%a3%20and%20%e2%82%ac%20rates",
                  Type::kAttachment, u"\u00A3 and \u20AC rates"},
        ParseCase{"EuroRatesPdf", u"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", Type::kAttachment,
                  u"\u20AC rates.pdf"},
        ParseCase{"ExtendedBeforeFallback", u"attachment;filename*=utf-8''a%20b.txt;filename=fallback.txt",
                  Type::kAttachment, u"a b.txt"},
        ParseCase{"QuotedPairs", u"attachment; filename=\"a \\\"quoted\\\" \\name.txt\"", Type::kAttachment,
                  u"a \"quoted\" name.txt"},
        ParseCase{"QuotedSemicolon", u"attachment; filename=\"a;b.zip\"; size=1", Type::kAttachment, u"a;b.zip"},
        ParseCase{"PercentStaysInPlainName", u"attachment; filename=\"foo-%41.html\"", Type::kAttachment,
                  u"foo-%41.html"},
        ParseCase{"InlineAlone", u"inline", Type::kInline, kNoName},
        ParseCase{"AttachmentAlone", u"attachment", Type::kAttachment, kNoName},
        ParseCase{"UnknownTypeCountsAsAttachment", u"form-data; name=x; filename=x.bin", Type::kOther, u"x.bin"},
        ParseCase{"EmptyQuotedName", u"attachment; filename=\"\"", Type::kAttachment, kNoName},
        ParseCase{"EmptyValue", u"", Type::kInline, kNoName}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    RealServers, DispositionParseTest,
    ::testing::Values(
        ParseCase{"SpacesAroundEquals", u"attachment; filename = \"a b.zip\" ; size=12", Type::kAttachment, u"a b.zip"},
        ParseCase{"UnquotedWithSpaces", u"attachment; filename=a b c.zip ; size=3", Type::kAttachment, u"a b c.zip"},
        ParseCase{"UpperCase", u"ATTACHMENT; FILENAME=REPORT.PDF", Type::kAttachment, u"REPORT.PDF"},
        ParseCase{"TabsAndNoSpaces", u"attachment;\tfilename=\t\"x.txt\"\t", Type::kAttachment, u"x.txt"},
        ParseCase{"NoTypeJustName", u"filename=a.pdf", Type::kInline, u"a.pdf"},
        ParseCase{"NoTypeQuotedSemicolon", u"filename=\"a;b.pdf\"", Type::kInline, u"a;b.pdf"},
        ParseCase{"EmptyType", u"; filename=x.zip", Type::kInline, u"x.zip"},
        ParseCase{"TrailingSemicolons", u"attachment;;; filename=x.zip;;", Type::kAttachment, u"x.zip"},
        ParseCase{"ParameterWithoutValue", u"attachment; filename; filename=x.zip", Type::kAttachment, u"x.zip"},
        ParseCase{"JunkAfterQuote", u"attachment; filename=\"a.zip\"junk; size=1", Type::kAttachment, u"a.zip"},
        ParseCase{"UnterminatedQuote", u"attachment; filename=\"a.zip; size=12", Type::kAttachment,
                  u"a.zip; size=12"},
        ParseCase{"BackslashAtEnd", u"attachment; filename=\"a.zip\\", Type::kAttachment, u"a.zip\\"},
        ParseCase{"RawUtf8InQuotes", u"attachment; filename=\"\u00C3\u00A9.pdf\"", Type::kAttachment, u"\u00E9.pdf"},
        ParseCase{"RawUtf8Euro", u"attachment; filename=\u00E2\u0082\u00AC.pdf", Type::kAttachment, u"\u20AC.pdf"},
        ParseCase{"RawLatin1", u"attachment; filename=\"caf\u00E9.txt\"", Type::kAttachment, u"caf\u00E9.txt"},
        ParseCase{"RawOverlongUtf8StaysLatin1", u"attachment; filename=\u00C0\u00AF.txt", Type::kAttachment,
                  u"\u00C0\u00AF.txt"},
        ParseCase{"ExtendedUpperCaseName", u"attachment; FILENAME*=UTF-8''x%C3%A9.txt", Type::kAttachment,
                  u"x\u00E9.txt"},
        ParseCase{"ExtendedLatin1UpperCase", u"attachment; filename*=ISO-8859-1''caf%E9.txt", Type::kAttachment,
                  u"caf\u00E9.txt"},
        ParseCase{"ExtendedUnescapedPrintables", u"attachment; filename*=UTF-8''a[1] (2).txt", Type::kAttachment,
                  u"a[1] (2).txt"},
        ParseCase{"EmptyExtendedFallsBack", u"attachment; filename*=UTF-8''; filename=x.zip", Type::kAttachment,
                  u"x.zip"}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Refused, DispositionParseTest,
    ::testing::Values(
        // A parameter given twice: no name at all (RFC 6266, 4.1).
        ParseCase{"TwoNames", u"attachment; filename=\"foo.html\"; filename=\"bar.html\"", Type::kAttachment, kNoName},
        ParseCase{"TwoExtendedNames", u"attachment; filename*=UTF-8''a; filename*=UTF-8''b; filename=c",
                  Type::kAttachment, kNoName},
        ParseCase{"TwoNamesAnyCase", u"attachment; filename=a; FileName=b; filename*=UTF-8''c", Type::kAttachment,
                  kNoName},
        // A filename* that cannot be read leaves the plain name.
        ParseCase{"ExtendedQuoted", u"attachment; filename*=\"UTF-8''foo-%c3%a4.html\"", Type::kAttachment, kNoName},
        ParseCase{"ExtendedQuotedFallsBack", u"attachment; filename*=\"UTF-8''a.html\"; filename=b.html",
                  Type::kAttachment, u"b.html"},
        ParseCase{"UnknownCharset", u"attachment; filename*=koi8-r''%C0.txt; filename=fallback.txt",
                  Type::kAttachment, u"fallback.txt"},
        ParseCase{"InvalidUtf8", u"attachment; filename*=UTF-8''%C3.txt; filename=fb.txt", Type::kAttachment,
                  u"fb.txt"},
        ParseCase{"OverlongUtf8", u"attachment; filename*=UTF-8''%C0%AF.txt", Type::kAttachment, kNoName},
        ParseCase{"OverlongThreeBytes", u"attachment; filename*=UTF-8''%E0%80%AF.txt", Type::kAttachment, kNoName},
        ParseCase{"EncodedSurrogate", u"attachment; filename*=UTF-8''%ED%A0%80.txt", Type::kAttachment, kNoName},
        ParseCase{"PercentAtEnd", u"attachment; filename*=UTF-8''abc%", Type::kAttachment, kNoName},
        ParseCase{"PercentOneDigit", u"attachment; filename*=UTF-8''abc%4", Type::kAttachment, kNoName},
        ParseCase{"PercentNotHex", u"attachment; filename*=UTF-8''a%zz.txt; filename=b.txt", Type::kAttachment,
                  u"b.txt"},
        ParseCase{"UsAsciiHighByte", u"attachment; filename*=us-ascii''%E9.txt", Type::kAttachment, kNoName},
        ParseCase{"RawNonAsciiInExtended", u"attachment; filename*=UTF-8''\u00E9.txt", Type::kAttachment, kNoName},
        ParseCase{"ControlInExtended", u"attachment; filename*=UTF-8''a\tb.txt", Type::kAttachment, kNoName},
        ParseCase{"NoCharset", u"attachment; filename*=a.txt", Type::kAttachment, kNoName},
        ParseCase{"NoLanguageQuote", u"attachment; filename*=UTF-8'a.txt", Type::kAttachment, kNoName}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Hostile, DispositionParseTest,
    ::testing::Values(
        // Names come out as sent; SafeDispositionFileName deals with them.
        ParseCase{"EscapedBackslashes", u"attachment; filename=\"..\\\\..\\\\evil.bat\"", Type::kAttachment,
                  u"..\\..\\evil.bat"},
        ParseCase{"Nul", u"attachment; filename=\"a\0b.txt\""s, Type::kAttachment, u"a\0b.txt"s},
        ParseCase{"CrLf", u"attachment; filename=\"a\r\nb.txt\"", Type::kAttachment, u"a\r\nb.txt"},
        ParseCase{"EncodedNul", u"attachment; filename*=UTF-8''a%00b.txt", Type::kAttachment, u"a\0b.txt"s},
        ParseCase{"EncodedSlashes", u"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", Type::kAttachment,
                  u"../../etc/passwd"},
        ParseCase{"OnlyDots", u"attachment; filename=..", Type::kAttachment, u".."},
        ParseCase{"OnlyQuote", u"attachment; filename=\"", Type::kAttachment, kNoName},
        ParseCase{"OnlySemicolons", u";;;;", Type::kInline, kNoName},
        ParseCase{"OnlyEquals", u"=", Type::kInline, kNoName}),
    test::CaseName());

TEST(ParseContentDisposition, ReadsAHundredKilobyteValue) {
  const ContentDisposition longName =
      ParseContentDisposition(u"attachment; filename=\"" + Repeat(u'x', 100000) + u".zip\"");
  EXPECT_EQ(longName.fileName, Repeat(u'x', 100000) + u".zip");
  const ContentDisposition unterminated = ParseContentDisposition(u"attachment; filename=\"" + Repeat(u'\\', 100001));
  EXPECT_EQ(unterminated.fileName, Repeat(u'\\', 50000) + u"\\");
  const ContentDisposition separators = ParseContentDisposition(u"attachment" + Repeat(u';', 100000) + u"filename=a");
  EXPECT_EQ(separators.fileName, Text(u"a"));
  const ContentDisposition percents =
      ParseContentDisposition(u"attachment; filename*=UTF-8''" + Repeat(u'%', 100000) + u"; filename=b");
  EXPECT_EQ(percents.fileName, Text(u"b"));
}

struct SafeNameCase {
  const char* name;
  Text fileName;  // as ParseContentDisposition gives it
  std::optional<Text> safe;
};
void PrintTo(const SafeNameCase& c, std::ostream* out) { *out << c.name; }

class DispositionSafeNameTest : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(DispositionSafeNameTest, KeepsOnlyAPlainFileName) {
  const SafeNameCase& c = GetParam();
  EXPECT_EQ(SafeDispositionFileName(c.fileName), c.safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DispositionSafeNameTest,
    ::testing::Values(
        SafeNameCase{"PlainStays", u"\u20AC rates.pdf", u"\u20AC rates.pdf"},
        SafeNameCase{"BackslashPath", u"..\\..\\evil.bat", u"evil.bat"},
        SafeNameCase{"SlashPath", u"../../etc/passwd", u"passwd"},
        SafeNameCase{"MixedSeparators", u"a/b\\c/d.txt", u"d.txt"},
        SafeNameCase{"WindowsPath", u"C:\\Windows\\System32\\evil.dll", u"evil.dll"},
        SafeNameCase{"DriveWithoutSlash", u"C:evil", u"C_evil"},
        SafeNameCase{"StreamName", u"a:b", u"a_b"},
        SafeNameCase{"StreamAfterExtension", u"file.txt::$DATA", u"file.txt__$DATA"},
        SafeNameCase{"Device", u"CON", u"_CON"},
        SafeNameCase{"DeviceWithExtension", u"nul.tar.gz", u"_nul.tar.gz"},
        SafeNameCase{"DeviceAfterPath", u"x/com1.txt", u"_com1.txt"},
        SafeNameCase{"SuperscriptDevice", u"COM\u00B9", u"_COM\u00B9"},
        SafeNameCase{"CharactersANameCannotHold", u"a*b?c<d>e|f\"g", u"a_b_c_d_e_f_g"},
        SafeNameCase{"Nul", u"a\0b.txt"s, u"a_b.txt"},
        SafeNameCase{"CrLf", u"a\r\nb.txt", u"a__b.txt"},
        SafeNameCase{"Del", u"a\u007Fb", u"a_b"},
        SafeNameCase{"C1Control", u"a\u0085b\u009B.txt", u"a_b_.txt"},
        SafeNameCase{"RightToLeftOverride", u"evil\u202Etxt.exe", u"evil_txt.exe"},
        SafeNameCase{"BidiIsolates", u"a\u2066b\u2069\u200F.pdf", u"a_b__.pdf"},
        SafeNameCase{"HiddenName", u".htaccess", u"htaccess"},
        SafeNameCase{"LeadingDotsAndSpaces", u" . .x.txt", u"x.txt"},
        SafeNameCase{"TrailingDotsAndSpaces", u"x.zip. . .", u"x.zip"},
        SafeNameCase{"LongNameKeepsItsExtension", Repeat(u'n', 400) + u".zip", Repeat(u'n', 251) + u".zip"},
        SafeNameCase{"OtherCharactersStay", u"Gr\u00FC\u00DFe \U0001F600 (1).txt", u"Gr\u00FC\u00DFe \U0001F600 (1).txt"},
        // Nothing left: the caller names the file after its URL.
        SafeNameCase{"Empty", u"", kNoName},
        SafeNameCase{"Dot", u".", kNoName},
        SafeNameCase{"DotDot", u"..", kNoName},
        SafeNameCase{"OnlyDots", u".....", kNoName},
        SafeNameCase{"DotsAndSpaces", u" . . ", kNoName},
        SafeNameCase{"FolderOnly", u"dir/", kNoName},
        SafeNameCase{"ParentAfterPath", u"a\\..", kNoName}),
    test::CaseName());

// The whole way, header value to the name a file is created with.
struct HeaderNameCase {
  const char* name;
  Text value;
  std::optional<Text> safe;
};
void PrintTo(const HeaderNameCase& c, std::ostream* out) { *out << c.name; }

class DispositionHeaderNameTest : public ::testing::TestWithParam<HeaderNameCase> {};

TEST_P(DispositionHeaderNameTest, NamesTheSavedFile) {
  const HeaderNameCase& c = GetParam();
  const std::optional<Text> chosen = ParseContentDisposition(c.value).fileName;
  EXPECT_EQ(chosen ? SafeDispositionFileName(*chosen) : std::nullopt, c.safe);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DispositionHeaderNameTest,
    ::testing::Values(
        HeaderNameCase{"EuroRates", u"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", u"\u20AC rates.pdf"},
        HeaderNameCase{"EscapedPath", u"attachment; filename=\"..\\\\..\\\\evil.bat\"", u"evil.bat"},
        HeaderNameCase{"UnescapedPath", u"attachment; filename=\"..\\..\\evil.bat\"", u"evil.bat"},
        HeaderNameCase{"Device", u"attachment; filename=\"CON\"", u"_CON"},
        HeaderNameCase{"BothParameters", u"attachment; filename=\"fallback.pdf\"; filename*=UTF-8''%C3%A9.pdf",
                       u"\u00E9.pdf"},
        HeaderNameCase{"InlineAlone", u"inline", kNoName},
        HeaderNameCase{"EmptyName", u"attachment; filename=\"\"", kNoName},
        HeaderNameCase{"EncodedSlashes", u"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", u"passwd"},
        HeaderNameCase{"EncodedNul", u"attachment; filename*=UTF-8''evil.exe%00.txt", u"evil.exe_.txt"},
        HeaderNameCase{"OnlyDots", u"attachment; filename=...", kNoName},
        HeaderNameCase{"EncodedSuperscriptDevice", u"attachment; filename*=UTF-8''COM%C2%B2.txt", u"_COM\u00B2.txt"},
        HeaderNameCase{"DriveLetter", u"attachment; filename=C:evil.exe", u"C_evil.exe"},
        HeaderNameCase{"RawUtf8", u"attachment; filename=\"\u00C3\u00A9.pdf\"", u"\u00E9.pdf"}),
    test::CaseName());

TEST(SafeDispositionFileName, CutsAHundredKilobyteName) {
  const std::optional<Text> name =
      SafeDispositionFileName(*ParseContentDisposition(u"attachment; filename=\"" + Repeat(u'x', 100000) + u".zip\"")
                                   .fileName);
  EXPECT_EQ(name, Repeat(u'x', 251) + u".zip");
}

}  // namespace
}  // namespace velmora
