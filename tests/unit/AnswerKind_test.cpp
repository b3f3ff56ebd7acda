// A page to browse or a file to copy: by the status and the head, and by
// the first bytes of the body when the head names no type.
#include "browser/http/AnswerKind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/CaseNames.h"

namespace velmora {

void PrintTo(AnswerKind kind, std::ostream* out) {
  switch (kind) {
    case AnswerKind::kPage: *out << "page"; break;
    case AnswerKind::kFile: *out << "file"; break;
    case AnswerKind::kNoResource: *out << "no resource"; break;
  }
}

namespace {

using namespace std::string_literals;
constexpr auto kPage = AnswerKind::kPage;
constexpr auto kFile = AnswerKind::kFile;
constexpr auto kNoResource = AnswerKind::kNoResource;
const std::optional<AnswerKind> kNeedsBytes;

struct HeadCase {
  const char* name;
  int status;
  Text contentType, contentDisposition;
  std::optional<AnswerKind> kind;  // nothing: the body's first bytes decide
};
void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class AnswerHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(AnswerHeadTest, DecidesByTheHead) {
  const HeadCase& c = GetParam();
  EXPECT_EQ(AnswerKindFromHead(c.status, c.contentType, c.contentDisposition), c.kind);
}

// The body's bytes count only where the head leaves the answer to them:
// HTML bytes make neither a file nor an error a page, and PDF bytes make no
// page a file.
TEST_P(AnswerHeadTest, BytesCountOnlyWhereTheHeadLeavesIt) {
  const HeadCase& c = GetParam();
  EXPECT_EQ(AnswerKindOf(c.status, c.contentType, c.contentDisposition, "<html><body>"), c.kind.value_or(kPage));
  EXPECT_EQ(AnswerKindOf(c.status, c.contentType, c.contentDisposition, "%PDF-1.7\n"), c.kind.value_or(kFile));
}

INSTANTIATE_TEST_SUITE_P(
    Types, AnswerHeadTest,
    ::testing::Values(
        HeadCase{"Html", 200, u"text/html", u"", kPage},
        HeadCase{"HtmlWithCharset", 200, u"text/html; charset=utf-8", u"", kPage},
        HeadCase{"HtmlAnyCaseAndSpaces", 200, u"  TEXT/Html ;charset=UTF-8 ", u"", kPage},
        HeadCase{"HtmlTabsAndLineEnds", 200, u"\t\r\ntext/html\t;q", u"", kPage},
        HeadCase{"HtmlQuotedCommaInParameter", 200, u"text/html; x=\"a, text/plain; y=\"", u"", kPage},
        HeadCase{"Xhtml", 200, u"application/xhtml+xml", u"", kPage},
        HeadCase{"XhtmlUpperCase", 200, u"APPLICATION/XHTML+XML; charset=utf-8", u"", kPage},
        HeadCase{"Pdf", 200, u"application/pdf", u"", kFile},
        HeadCase{"PlainText", 200, u"text/plain", u"", kFile},
        HeadCase{"ApacheDefaultText", 200, u"text/plain; charset=ISO-8859-1", u"", kFile},
        HeadCase{"OctetStream", 200, u"application/octet-stream", u"", kFile},
        HeadCase{"Png", 200, u"image/png", u"", kFile},
        HeadCase{"HtmlLookalike", 200, u"text/htmlx", u"", kFile},
        HeadCase{"HtmlSubtypeSuffix", 200, u"text/html+zip", u"", kFile},
        HeadCase{"LastOfTwoTypesCounts", 200, u"text/plain, text/html", u"", kPage},
        HeadCase{"LastOfTwoTypesIsAFile", 200, u"text/html, text/plain", u"", kFile},
        HeadCase{"StarStarIsSkippedInAList", 200, u"text/html, */*", u"", kPage},
        HeadCase{"InvalidLastIsSkipped", 200, u"application/pdf, nonsense", u"", kFile}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Dispositions, AnswerHeadTest,
    ::testing::Values(
        HeadCase{"HtmlAttachment", 200, u"text/html", u"attachment", kFile},
        HeadCase{"HtmlAttachmentWithName", 200, u"text/html", u"Attachment; filename=report.html", kFile},
        HeadCase{"HtmlInlineWithName", 200, u"text/html", u"inline; filename=page.html", kPage},
        HeadCase{"HtmlNameWithoutType", 200, u"text/html", u"filename=page.html", kPage},
        HeadCase{"HtmlUnknownDispositionType", 200, u"text/html", u"form-data; name=x", kFile},
        HeadCase{"HtmlEmptyDisposition", 200, u"text/html", u"", kPage},
        HeadCase{"AttachmentWithoutType", 200, u"", u"attachment; filename=x.bin", kFile},
        HeadCase{"InlineWithoutType", 200, u"", u"inline", kNeedsBytes}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    UnknownTypes, AnswerHeadTest,
    ::testing::Values(
        HeadCase{"NoType", 200, u"", u"", kNeedsBytes},
        HeadCase{"OnlySpaces", 200, u"   ", u"", kNeedsBytes},
        HeadCase{"UnknownUnknown", 200, u"unknown/unknown", u"", kNeedsBytes},
        HeadCase{"ApplicationUnknown", 200, u"Application/Unknown", u"", kNeedsBytes},
        HeadCase{"StarStar", 200, u"*/*", u"", kNeedsBytes},
        HeadCase{"NoSlash", 200, u"html", u"", kNeedsBytes},
        HeadCase{"NoSubtype", 200, u"text/", u"", kNeedsBytes},
        HeadCase{"NoTypeBeforeSlash", 200, u"/html", u"", kNeedsBytes},
        HeadCase{"SpaceInsideType", 200, u"text /html", u"", kNeedsBytes},
        HeadCase{"ParametersOnly", 200, u"; charset=utf-8", u"", kNeedsBytes},
        HeadCase{"NonAsciiType", 200, u"t\u00E9xt/html", u"", kNeedsBytes}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Statuses, AnswerHeadTest,
    ::testing::Values(
        HeadCase{"NonAuthoritative", 203, u"text/html", u"", kPage},
        HeadCase{"Partial", 206, u"application/zip", u"", kFile},
        HeadCase{"CreatedWithoutType", 201, u"", u"", kNeedsBytes},
        HeadCase{"NoContent", 204, u"text/html", u"", kNoResource},
        HeadCase{"ResetContent", 205, u"", u"", kNoResource},
        HeadCase{"NotModified", 304, u"text/html", u"", kNoResource},
        HeadCase{"RedirectNotFollowed", 302, u"text/html", u"", kNoResource},
        HeadCase{"NotFoundPage", 404, u"text/html", u"", kNoResource},
        HeadCase{"NotFoundAttachment", 404, u"application/zip", u"attachment; filename=x.zip", kNoResource},
        HeadCase{"ServerError", 500, u"", u"", kNoResource},
        HeadCase{"Informational", 100, u"text/html", u"", kNoResource},
        HeadCase{"NoStatus", 0, u"text/html", u"", kNoResource}),
    test::CaseName());

struct SniffCase {
  const char* name;
  std::string firstBytes;
  AnswerKind kind;
};
void PrintTo(const SniffCase& c, std::ostream* out) { *out << c.name; }

class AnswerSniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(AnswerSniffTest, DecidesByTheFirstBytes) {
  const SniffCase& c = GetParam();
  EXPECT_EQ(AnswerKindOf(200, u"", u"", c.firstBytes), c.kind);
  EXPECT_EQ(AnswerKindOf(200, u"application/unknown", u"inline", c.firstBytes), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, AnswerSniffTest,
    ::testing::Values(
        SniffCase{"Doctype", "<!DOCTYPE HTML>", kPage},
        SniffCase{"DoctypeLowerCase", "<!doctype html>\n<p>", kPage},
        SniffCase{"DoctypeWithSpace", "<!DocType Html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", kPage},
        SniffCase{"Html", "<html>", kPage},
        SniffCase{"HtmlWithAttribute", "<HTML lang=en>", kPage},
        SniffCase{"Head", "<head>", kPage},
        SniffCase{"Script", "<SCRIPT>", kPage},
        SniffCase{"Iframe", "<iframe src=x>", kPage},
        SniffCase{"H1", "<h1>Index</h1>", kPage},
        SniffCase{"Div", "<Div>", kPage},
        SniffCase{"Font", "<font size=2>", kPage},
        SniffCase{"Table", "<table>", kPage},
        SniffCase{"A", "<a href=\"x.zip\">x</a>", kPage},
        SniffCase{"Style", "<style>", kPage},
        SniffCase{"Title", "<title>Index of /</title>", kPage},
        SniffCase{"B", "<b>", kPage},
        SniffCase{"Body", "<BODY>", kPage},
        SniffCase{"Br", "<br>", kPage},
        SniffCase{"P", "<p>text", kPage},
        SniffCase{"Comment", "<!-- made by hand -->", kPage},
        SniffCase{"WhitespaceFirst", "\t\n\x0C\r <html>", kPage},
        SniffCase{"Utf8Bom", "\xEF\xBB\xBF<html>", kPage},
        SniffCase{"Utf8BomThenWhitespace", "\xEF\xBB\xBF\r\n  <!DOCTYPE html>", kPage},
        SniffCase{"Utf16LittleEndianBom", "\xFF\xFE<\0h\0t\0m\0l\0>\0"s, kPage},
        SniffCase{"Utf16BigEndianBom", "\xFE\xFF\0\n\0<\0B\0O\0D\0Y\0 "s, kPage},
        SniffCase{"TagEndsAtTheLastByteLooked", std::string(506, ' ') + "<html>", kPage},
        // XHTML with no type, as gtk-doc's pages come from Apache.
        SniffCase{"XhtmlRoot", "<?xml version=\"1.0\"?><html>", kPage},
        SniffCase{"XhtmlGtkDoc",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                  "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                  "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>",
                  kPage},
        SniffCase{"XhtmlAfterCommentAndInstruction",
                  "<?xml version=\"1.0\"?>\n<!-- made -->\n<?xml-stylesheet href=\"a.css\"?>\n<HTML>", kPage},
        SniffCase{"XhtmlEmptyRoot", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<html/>", kPage}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Files, AnswerSniffTest,
    ::testing::Values(
        SniffCase{"Empty", "", kFile},
        SniffCase{"OnlyWhitespace", " \r\n\t", kFile},
        SniffCase{"PlainText", "Hello, world.\n", kFile},
        SniffCase{"Pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", kFile},
        SniffCase{"Png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, kFile},
        SniffCase{"Zip", "PK\x03\x04\x14\0\0\0\x08\0"s, kFile},
        SniffCase{"Gzip", "\x1F\x8B\x08\0\0\0\0\0"s, kFile},
        SniffCase{"XmlOfAnotherRoot", "<?xml version=\"1.0\"?><rss version=\"2.0\">", kFile},
        SniffCase{"XmlRootNamedLikeHtml", "<?xml version=\"1.0\"?>\n<htmlx>", kFile},
        SniffCase{"SvgAfterDeclaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE svg>\n<svg>", kFile},
        SniffCase{"TagCutShort", "<html", kFile},
        SniffCase{"TagWithoutTerminator", "<html\n>", kFile},
        SniffCase{"LongerTagName", "<htmlx>", kFile},
        SniffCase{"OtherHeading", "<h2>", kFile},
        SniffCase{"Svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">", kFile},
        SniffCase{"DoctypeOfSomethingElse", "<!DOCTYPE html5>", kFile},
        SniffCase{"DoctypeWithTab", "<!DOCTYPE\thtml>", kFile},
        SniffCase{"CommentRunOn", "<!---->", kFile},
        SniffCase{"NulFirst", "\0<html>"s, kFile},
        SniffCase{"TextBeforeTag", "x<html>", kFile},
        SniffCase{"OnlyBom", "\xEF\xBB\xBF", kFile},
        SniffCase{"BomThenText", "\xEF\xBB\xBFplain", kFile},
        SniffCase{"Utf16TagAfterNonAscii", "\xFF\xFE\xE9\0<\0h\0t\0m\0l\0>\0"s, kFile},
        SniffCase{"Utf16OddLastByte", "\xFF\xFE<\0p\0>"s, kFile},
        SniffCase{"TwoBomsIsText", "\xEF\xBB\xBF\xEF\xBB\xBF<html>", kFile},
        SniffCase{"TagPastTheBytesLooked", std::string(507, ' ') + "<html>", kFile},
        SniffCase{"TagPastFiveHundredTwelve", std::string(512, ' ') + "<html>", kFile}),
    test::CaseName());

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Where the first bytes cannot tell, the caller's guess (the link's
// extension) decides, either way.
struct UnsureCase {
  const char* name;
  std::string firstBytes;
};
void PrintTo(const UnsureCase& c, std::ostream* out) { *out << c.name; }

class AnswerUnsureTest : public ::testing::TestWithParam<UnsureCase> {};

TEST_P(AnswerUnsureTest, TheGuessDecides) {
  const UnsureCase& c = GetParam();
  EXPECT_EQ(AnswerKindOf(200, u"", u"", c.firstBytes, AnswerKind::kPage), AnswerKind::kPage);
  EXPECT_EQ(AnswerKindOf(200, u"", u"", c.firstBytes, AnswerKind::kFile), AnswerKind::kFile);
  // A type in the head decides without the guess.
  EXPECT_EQ(AnswerKindOf(200, u"application/xml", u"", c.firstBytes, AnswerKind::kPage), AnswerKind::kFile);
}

INSTANTIATE_TEST_SUITE_P(
    Unsure, AnswerUnsureTest,
    ::testing::Values(UnsureCase{"EmptyBody", ""},
                      UnsureCase{"DeclarationCutShort", "<?xml version=\"1.0\""},
                      UnsureCase{"CommentCutShort", "<?xml version=\"1.0\"?>\n<!-- a long comment"},
                      UnsureCase{"RootPastTheBytesLooked",
                                 "<?xml version=\"1.0\"?>\n" + std::string(600, ' ') + "<html>"},
                      UnsureCase{"RootNameCutShort", "<?xml version=\"1.0\"?><html"}),
    test::CaseName());

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// XML is a file, whatever its bytes, but for the listing of a storage
// bucket, which the plugin shows as a folder: with an XML type the first
// bytes decide between the two, and the head alone never does.
struct XmlCase {
  const char* name;
  Text contentType;
  std::string firstBytes;
  AnswerKind kind;
};
void PrintTo(const XmlCase& c, std::ostream* out) { *out << c.name; }

class AnswerXmlTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(AnswerXmlTest, OnlyABucketListingIsAPage) {
  const XmlCase& c = GetParam();
  if (!c.contentType.empty()) EXPECT_EQ(AnswerKindFromHead(200, c.contentType, u""), kNeedsBytes);
  EXPECT_EQ(AnswerKindOf(200, c.contentType, u"", c.firstBytes, AnswerKind::kPage), c.kind);
  EXPECT_EQ(AnswerKindOf(200, c.contentType, u"", c.firstBytes, AnswerKind::kFile), c.kind);
}

const std::string kS3Root = "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";

INSTANTIATE_TEST_SUITE_P(
    Xml, AnswerXmlTest,
    ::testing::Values(
        XmlCase{"TextXmlWithHtml", u"text/xml", "<html><body>", kFile},
        XmlCase{"ApplicationXmlWithPdf", u"application/xml", "%PDF-1.7\n", kFile},
        XmlCase{"Feed", u"application/xml", "<?xml version=\"1.0\"?><rss version=\"2.0\">", kFile},
        XmlCase{"S3Error", u"application/xml", "<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code>", kFile},
        XmlCase{"EmptyXml", u"application/xml", "", kFile},
        XmlCase{"BucketListing", u"application/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kS3Root, kPage},
        XmlCase{"BucketListingTextXml", u"text/xml; charset=utf-8", kS3Root + "<Name>", kPage},
        XmlCase{"BucketListingAfterComment", u"application/xml",
                "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<!-- s3 --><?pi?>" + kS3Root, kPage},
        XmlCase{"EmptyBucketListing", u"application/xml", "<ListBucketResult/>", kPage},
        XmlCase{"BucketListingWithNoType", u"", "<?xml version=\"1.0\"?>" + kS3Root, kPage},
        XmlCase{"LongerRootName", u"application/xml", "<ListBucketResults>", kFile},
        XmlCase{"RootInOtherCase", u"application/xml", "<listbucketresult>", kFile},
        XmlCase{"RootPastTheBytesLooked", u"application/xml", std::string(520, ' ') + kS3Root, kFile},
        XmlCase{"RootCutShort", u"application/xml", "<?xml version=\"1.0\"?><ListBucketResult", kFile}),
    test::CaseName());

}  // namespace
}  // namespace velmora
