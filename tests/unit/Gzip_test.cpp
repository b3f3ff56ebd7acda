#include "browser/page/Gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "frame/Error.h"
#include "tests/support/ErrorText.h"

namespace velmora {
namespace {

// Packs `plain` as one gzip member with zlib's deflate.
std::string Gzip(const std::string& plain) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, plain.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) % 40 + 'A');
  }
  return s;
}

bool FailsAsCorrupt(const std::string& packed) {
  try {
    Gunzip(packed);
  } catch (const Error& e) {
    return Contains(e.Message(), u"gzip data of the response is corrupt");
  }
  return false;
}

TEST(Gunzip, UnpacksSmallEmptyAndLargeMembers) {
  for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(3 * 1024 * 1024 + 17)}) {
    std::string plain = Pattern(size);
    EXPECT_EQ(Gunzip(Gzip(plain)), plain) << size;
  }
}

TEST(Gunzip, JoinsConcatenatedMembers) {
  EXPECT_EQ(Gunzip(Gzip("first ") + Gzip("") + Gzip("second")), "first second");
}

TEST(Gunzip, IgnoresTrailingZeroPadding) {
  EXPECT_EQ(Gunzip(Gzip("text") + std::string(8, '\0')), "text");
}

TEST(Gunzip, EmptyInputGivesEmptyText) { EXPECT_EQ(Gunzip(""), ""); }

TEST(Gunzip, CorruptAndTruncatedInputFail) {
  std::string good = Gzip(Pattern(5000));
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x55;
  std::string badCrc = good;
  badCrc[good.size() - 6] ^= 0x01;
  EXPECT_TRUE(FailsAsCorrupt("not gzip at all"));
  EXPECT_TRUE(FailsAsCorrupt(flipped));
  EXPECT_TRUE(FailsAsCorrupt(badCrc));
  EXPECT_TRUE(FailsAsCorrupt(good.substr(0, good.size() - 1)));
  EXPECT_TRUE(FailsAsCorrupt(good.substr(0, good.size() / 2)));
  EXPECT_TRUE(FailsAsCorrupt(good.substr(0, 5)));
  EXPECT_TRUE(FailsAsCorrupt(good + "garbage"));
}

TEST(Gunzip, RefusesDecompressionBombs) {
  // Members of 64 MiB of zeros each, about 320 MiB in all, from a few
  // hundred kilobytes of input.
  std::string member = Gzip(std::string(64u << 20, '\0'));
  std::string packed;
  for (int i = 0; i < 5; ++i) packed += member;
  try {
    Gunzip(packed);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(Contains(e.Message(), u"256 MiB")) << e.what();
    EXPECT_EQ(e.Kind(), ErrorKind::TooLarge);
  }
}

}  // namespace
}  // namespace velmora
