#include "browser/page/PageDecoding.h"

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "browser/page/Encodings.h"
#include "frame/Env.h"

namespace velmora {
namespace {

struct DecodeCase {
  const char* name;
  std::string body;
  Text contentType;
  std::string encoding;  // chosen
  Text text;             // decoded
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodePageTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePageTest, ChoosesTheEncodingAsABrowserDoes) {
  const DecodeCase& c = GetParam();
  const DecodedPage page = DecodePage(c.body, c.contentType, SystemEnv());
  EXPECT_EQ(page.encoding, c.encoding);
  EXPECT_EQ(page.text, c.text);
}

const std::string kMetaLatin2 = "<meta charset=\"iso-8859-2\">\xB1";  // ą in ISO-8859-2

INSTANTIATE_TEST_SUITE_P(
    Sources, DecodePageTest,
    ::testing::Values(
        DecodeCase{"Utf8Bom", "\xEF\xBB\xBF" "caf\xC3\xA9", u"text/html; charset=iso-8859-1", "UTF-8", u"caf\u00E9"},
        DecodeCase{"Utf16LEBom", std::string("\xFF\xFE" "a\0\xE9\0", 6), u"", "UTF-16LE", u"a\u00E9"},
        DecodeCase{"Utf16BEBom", std::string("\xFE\xFF\0a\x20\xAC", 6), u"", "UTF-16BE", u"a\u20AC"},
        DecodeCase{"HeaderLatin1MeansWindows1252", "caf\xE9 \x80", u"text/html; charset=ISO-8859-1", "windows-1252",
                   u"caf\u00E9 \u20AC"},
        DecodeCase{"HeaderQuotedLabel", "\xE9", u"text/html;charset=\"latin1\"", "windows-1252", u"\u00E9"},
        DecodeCase{"HeaderBeatsMeta", "<meta charset=utf-8>\xE9", u"text/html; charset=windows-1252", "windows-1252",
                   u"<meta charset=utf-8>\u00E9"},
        DecodeCase{"HeaderUnknownLabelFallsBack", "caf\xC3\xA9", u"text/html; charset=klingon", "UTF-8", u"caf\u00E9"},
        DecodeCase{"HeaderUtf8WithBadBytes", "a\xE9z", u"text/html; charset=utf-8", "UTF-8", u"a\uFFFDz"},
        DecodeCase{"HeaderUserDefined", "\x80", u"text/plain; charset=x-user-defined", "x-user-defined", u"\uF780"},
        DecodeCase{"HeaderReplacement", "<a href=x>", u"text/html; charset=iso-2022-kr", "replacement", u"\uFFFD"},
        DecodeCase{"MetaCharset", "<META CHARSET='windows-1252'>\x93q\x94", u"text/html", "windows-1252",
                   u"<META CHARSET='windows-1252'>\u201Cq\u201D"},
        DecodeCase{"MetaHttpEquiv", "<meta http-equiv=Content-Type content=\"text/html; charset=latin1\">\xFC",
                   u"", "windows-1252",
                   u"<meta http-equiv=Content-Type content=\"text/html; charset=latin1\">\u00FC"},
        DecodeCase{"MetaContentWithoutPragmaIgnored", "<meta content=\"text/html; charset=latin1\">\xC3\xBC", u"",
                   "UTF-8", u"<meta content=\"text/html; charset=latin1\">\u00FC"},
        DecodeCase{"MetaInCommentIgnored", "<!-- <meta charset=latin1> -->\xC3\xBC", u"", "UTF-8",
                   u"<!-- <meta charset=latin1> -->\u00FC"},
        DecodeCase{"MetaUtf16MeansUtf8", "<meta charset=utf-16le>\xC3\xBC", u"", "UTF-8",
                   u"<meta charset=utf-16le>\u00FC"},
        DecodeCase{"MetaUnknownLabelFallsBack", "<meta charset=bogus>\xFC", u"", "windows-1252",
                   u"<meta charset=bogus>\u00FC"},
        DecodeCase{"ValidUtf8", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", u"text/html", "UTF-8",
                   u"Gr\u00FC\u00DFe \U0001F600"},
        DecodeCase{"InvalidUtf8IsWindows1252", "Gr\xFC\xDF" "e", u"", "windows-1252", u"Gr\u00FC\u00DFe"},
        DecodeCase{"EncodedSurrogateIsNotUtf8", "\xED\xA0\x80", u"", "windows-1252", u"\u00ED\u00A0\u20AC"},
        DecodeCase{"EmptyPage", "", u"", "UTF-8", u""}),
    test::CaseName());

TEST(DecodePageTest, PlatformEncodingsThroughTheSystem) {
  const DecodedPage latin2 = DecodePage(kMetaLatin2, u"", SystemEnv());
  EXPECT_EQ(latin2.encoding, "ISO-8859-2");
  EXPECT_EQ(latin2.text.back(), u'\u0105');
  const DecodedPage sjis = DecodePage("\x93\xFA\x96\x7B", u"text/html; charset=Shift_JIS", SystemEnv());
  EXPECT_EQ(sjis.encoding, "Shift_JIS");
  EXPECT_EQ(sjis.text, u"\u65E5\u672C");
  const DecodedPage koi = DecodePage("\xC6\xC1\xCA\xCC", u"text/html; charset=koi8-r", SystemEnv());
  EXPECT_EQ(koi.text, u"\u0444\u0430\u0439\u043B");
}

// Pages of many megabytes take the large-block path (the system may back
// their text with large pages): every unit still lands where it belongs,
// across the large pages' bounds, and the text ends where the page does.
TEST(DecodePageTest, LargePagesDecodeWhole) {
  std::string body;
  Text expected;
  const std::string row = "<li><a href=\"f\">Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</a>\n";
  const Text shown = u"<li><a href=\"f\">Gr\u00FC\u00DFe \U0001F600</a>\n";
  while (body.size() < (size_t{20} << 20)) {
    body += row;
    expected += shown;
  }
  for (const Text& contentType : {Text(u"text/html; charset=utf-8"), Text(u"text/html")}) {
    const DecodedPage page = DecodePage(body, contentType, SystemEnv());
    EXPECT_EQ(page.encoding, "UTF-8");
    ASSERT_EQ(page.text.size(), expected.size());
    EXPECT_TRUE(page.text == expected);  // no dump of megabytes when it fails
  }
}

TEST(EncodingLabelTest, LabelsAsTheEncodingStandardMapsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf8", "UTF-8"},          {" UTF-8\t", "UTF-8"},        {"latin1", "windows-1252"},
      {"iso-8859-1", "windows-1252"}, {"US-ASCII", "windows-1252"}, {"iso-8859-9", "windows-1254"},
      {"sjis", "Shift_JIS"},      {"gb2312", "GBK"},            {"utf-16", "UTF-16LE"},
      {"ks_c_5601-1987", "EUC-KR"}, {"hz-gb-2312", "replacement"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"utf-8x", ""},             {"", ""},                      {"unicode-1-1-utf-8-and-more-than-24", ""}};
  for (const auto& [label, encoding] : cases) EXPECT_EQ(EncodingForLabel(label), encoding) << label;
}

TEST(ContentTypeTest, CharsetParameter) {
  EXPECT_EQ(CharsetOfContentType(u"text/html; charset=UTF-8"), "UTF-8");
  EXPECT_EQ(CharsetOfContentType(u"text/html;foo=bar;charset=\"a\\\"b\" ;x=y"), "a\"b");
  EXPECT_EQ(CharsetOfContentType(u"text/html; Charset=koi8-r "), "koi8-r");
  EXPECT_EQ(CharsetOfContentType(u"text/html; notcharset=x"), "");
  EXPECT_EQ(CharsetOfContentType(u"text/html; charset"), "");
  EXPECT_EQ(CharsetOfContentType(u"charset=utf-8"), "");
  EXPECT_EQ(CharsetOfContentType(u""), "");
}

TEST(PrescanTest, FindsOnlyWhatTheStandardFinds) {
  EXPECT_EQ(PrescanForEncoding("<html><head><meta charset=\"koi8-r\">"), "KOI8-R");
  EXPECT_EQ(PrescanForEncoding("<meta/charset=latin1>"), "windows-1252");
  EXPECT_EQ(PrescanForEncoding("<div title='<meta charset=latin1>'><meta charset=sjis>"), "Shift_JIS");
  EXPECT_EQ(PrescanForEncoding("<!--><meta charset=latin1>"), "windows-1252");
  EXPECT_EQ(PrescanForEncoding("<meta charset=latin1"), "");
  EXPECT_EQ(PrescanForEncoding("<meta charset=bogus charset=latin1>"), "");
  EXPECT_EQ(PrescanForEncoding("<meta http-equiv=content-type content='charset=gbk'>"), "GBK");
  EXPECT_EQ(PrescanForEncoding("<meta content='charset=gbk' http-equiv=content-type>"), "GBK");
  EXPECT_EQ(PrescanForEncoding("<meta charset=x-user-defined>"), "windows-1252");
  EXPECT_EQ(PrescanForEncoding(std::string(1024, ' ') + "<meta charset=latin1>"), "");
  EXPECT_EQ(PrescanForEncoding("<?xml version='1.0'?><meta charset=latin1>"), "windows-1252");
  EXPECT_EQ(EncodingFromMetaContent("text/html; charset = \"koi8-r\""), "KOI8-R");
  EXPECT_EQ(EncodingFromMetaContent("charsetx; charset=latin1;x"), "windows-1252");
  EXPECT_EQ(EncodingFromMetaContent("charset='latin1"), "");
}

TEST(Utf8Test, EachBrokenSequenceIsOneReplacement) {
  bool valid = true;
  EXPECT_EQ(DecodeUtf8("a\xF0\x9F\x98z", valid), u"a\uFFFDz");
  EXPECT_FALSE(valid);
  EXPECT_EQ(DecodeUtf8("\xC0\xAF\xE0\x80", valid), u"\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(DecodeUtf8("\xF4\x90\x80\x80", valid), u"\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(DecodeUtf8("0123456789\xEF\xBF\xBD", valid), u"0123456789\uFFFD");
  EXPECT_TRUE(valid);
}

TEST(CodecTest, CoreCodecsGiveBackTheBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::string_view encoding : {kWindows1252, kUserDefined}) {
    const auto codec = NewCodec(encoding, SystemEnv());
    std::string back;
    ASSERT_TRUE(codec->Encode(codec->Decode(all), back)) << encoding;
    EXPECT_EQ(back, all) << encoding;
  }
  for (std::string_view encoding : {kUtf16LE, kUtf16BE}) {
    const auto codec = NewCodec(encoding, SystemEnv());
    std::string back;
    ASSERT_TRUE(codec->Encode(codec->Decode("\xC3sjis\""), back));
    EXPECT_EQ(back, "\xC3sjis\"") << encoding;
  }
  const auto latin = NewCodec(kWindows1252, SystemEnv());
  std::string bytes;
  EXPECT_FALSE(latin->Encode(u"\u0444", bytes));
  EXPECT_EQ(NewCodec("no-such-encoding", SystemEnv()), nullptr);
}

}  // namespace
}  // namespace velmora
