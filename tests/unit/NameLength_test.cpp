// Cutting names to what one file-system name holds: UTF-16 units on
// Windows, bytes of UTF-8 on Linux, whole characters only, the extension kept.
#include "browser/url/NameLength.h"

#include <gtest/gtest.h>

#include "browser/url/UrlHelpers.h"

namespace velmora {
namespace {

constexpr NameLimit kUnits{NameLimit::Unit::kUtf16, 255};
constexpr NameLimit kBytes{NameLimit::Unit::kUtf8Bytes, 255};

Text Repeat(TextView piece, size_t times) {
  Text out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(NameLength, CountsUnitsOrUtf8Bytes) {
  EXPECT_EQ(NameLength(u"", kUnits), 0u);
  EXPECT_EQ(NameLength(u"a\u00E9\u20AC\U0001F600", kUnits), 5u);
  EXPECT_EQ(NameLength(u"a\u00E9\u20AC\U0001F600", kBytes), 1u + 2u + 3u + 4u);
  // A lone surrogate is written as U+FFFD: three bytes.
  EXPECT_EQ(NameLength(Text(u"\xD800x"), kBytes), 4u);
}

struct FitCase {
  const char* what;
  Text name;
  NameLimit limit;
  Text expected;
};

TEST(FitNameLength, CutsWholeCharactersAndKeepsTheExtension) {
  const Text a250 = Repeat(u"a", 250);
  const FitCase cases[] = {
      {"a name that fits stays", a250 + u".zip", kUnits, a250 + u".zip"},
      {"exactly 255 units stay", Repeat(u"b", 251) + u".zip", kUnits, Repeat(u"b", 251) + u".zip"},
      {"the stem is cut, the extension kept", Repeat(u"c", 300) + u".zip", kUnits,
       Repeat(u"c", 251) + u".zip"},
      {"only the last extension counts", Repeat(u"d", 300) + u".tar.gz", kUnits,
       Repeat(u"d", 252) + u".gz"},
      {"no extension: the end goes", Repeat(u"e", 300), kUnits, Repeat(u"e", 255)},
      {"a leading dot is no extension", u"." + Repeat(u"f", 300), kUnits, u"." + Repeat(u"f", 254)},
      {"an extension of more than half the room is cut like the rest",
       u"get.php_id=" + Repeat(u"g", 300), kUnits, u"get.php_id=" + Repeat(u"g", 244)},
      {"a surrogate pair is never split (units)", Repeat(u"h", 250) + Repeat(u"\U0001F600", 10) + u".zip",
       kUnits, Repeat(u"h", 250) + u".zip"},
      {"a pair that fits whole stays", Repeat(u"i", 249) + Repeat(u"\U0001F600", 10) + u".zip",
       kUnits, Repeat(u"i", 249) + u"\U0001F600.zip"},
      {"UTF-8: 255 bytes, not 255 characters", Repeat(u"\u00E9", 200) + u".txt", kBytes,
       Repeat(u"\u00E9", 125) + u".txt"},
      {"UTF-8: a sequence is never split", u"x" + Repeat(u"\u20AC", 100) + u".txt", kBytes,
       u"x" + Repeat(u"\u20AC", 83) + u".txt"},
      {"UTF-8: four-byte characters", Repeat(u"\U0001F600", 70), kBytes, Repeat(u"\U0001F600", 63)},
      {"UTF-8: ASCII fits as in units", a250 + u".zip", kBytes, a250 + u".zip"},
  };
  for (const FitCase& c : cases) {
    const Text fitted = FitNameLength(c.name, c.limit);
    EXPECT_EQ(fitted, c.expected) << c.what;
    EXPECT_LE(NameLength(fitted, c.limit), c.limit.most) << c.what;
  }
}

TEST(LocalFileNameForURL, CutsLongNamesToWhatTheFileSystemHolds) {
  // A long file name keeps its extension.
  const Text longName = LocalFileNameForURL(u"http://a.b/" + Repeat(u"n", 400) + u".zip");
  EXPECT_EQ(longName, Repeat(u"n", 251) + u".zip");
  // A long path without a file name gets its ".htm" after the cut.
  const Text longPath = LocalFileNameForURL(u"http://a.b/" + Repeat(u"dir/", 100));
  EXPECT_EQ(longPath.size(), 255u) << "ASCII: as many bytes as units";
  EXPECT_TRUE(EndsWith(longPath, u"_dir.htm"));
  // A cut that ends in a blank loses it, as every name does.
  const Text blanks = LocalFileNameForURL(Repeat(u"x", 254) + u"   yyyy");
  EXPECT_EQ(blanks, Repeat(u"x", 254));
  // A device name padded to the limit keeps its mark within the limit.
  const Text device = LocalFileNameForURL(u"http://a.b/con" + Repeat(u" ", 300) + u".txt");
  EXPECT_EQ(device.size(), 255u) << "ASCII: as many bytes as units, padded to the limit";
  EXPECT_EQ(device.substr(0, 4), u"_on ");
  // 200 characters of two UTF-8 bytes each: 204 UTF-16 units, 404 bytes.
  // This program is the native build's, which counts bytes: 125 characters
  // (250 bytes) and the extension. (Windows counts units and keeps the name
  // whole: tests/platform/windows/WindowsEnv_test.cpp.)
  const Text wide = LocalFileNameForURL(u"http://a.b/" + Repeat(u"\u00E9", 200) + u".txt");
  EXPECT_EQ(wide, Repeat(u"\u00E9", 125) + u".txt");
  EXPECT_EQ(ToUtf8(wide).size(), 254u);
}

}  // namespace
}  // namespace velmora
