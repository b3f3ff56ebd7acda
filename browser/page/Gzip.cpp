#include "browser/page/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "browser/page/PageLimit.h"
#include "frame/Error.h"

namespace velmora {
namespace {

constexpr size_t kChunk = 256 * 1024;
// A page unpacks to text that is held whole; a few hundred kilobytes that
// unpack to gigabytes are refused instead of exhausting the address space.
constexpr uint64_t kMaxUnpacked = kMostPageBytes;

[[noreturn]] void ThrowCorrupt() {
  throw Error(u"The gzip data of the response is corrupt or incomplete.");
}

class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw Error(u"Cannot start unpacking gzip data.");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
};

bool AllZero(const unsigned char* p, size_t n) {
  return std::all_of(p, p + n, [](unsigned char b) { return b == 0; });
}

}  // namespace

std::string Gunzip(std::string_view packed) {
  std::string out;
  if (packed.empty()) return out;
  Inflater inflater;
  z_stream& zs = inflater.Stream();
  const auto* next = reinterpret_cast<const unsigned char*>(packed.data());
  size_t left = packed.size();
  try {
    for (;;) {
      // zlib counts in uInt; feed very large inputs in pieces.
      if (zs.avail_in == 0) {
        uInt piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        zs.next_in = const_cast<Bytef*>(next);
        zs.avail_in = piece;
        next += piece;
        left -= piece;
      }
      size_t used = out.size();
      if (used + kChunk > kMaxUnpacked) {
        throw Error(ErrorKind::TooLarge,
                    u"The gzip data of the response unpacks to more than " + MostPageSizeText() + u".");
      }
      out.resize(used + kChunk);
      zs.next_out = reinterpret_cast<Bytef*>(&out[used]);
      zs.avail_out = static_cast<uInt>(kChunk);
      int rc = inflate(&zs, Z_NO_FLUSH);
      out.resize(used + (kChunk - zs.avail_out));
      if (rc == Z_STREAM_END) {
        size_t rest = zs.avail_in + left;
        if (rest == 0) return out;
        // Another member follows, unless only padding zeros remain.
        if (left == 0 && AllZero(zs.next_in, zs.avail_in)) return out;
        if (inflateReset(&zs) != Z_OK) ThrowCorrupt();
        continue;
      }
      if (rc == Z_BUF_ERROR) {
        // No progress possible: the input ended inside a member.
        if (zs.avail_in == 0 && left == 0) ThrowCorrupt();
        continue;
      }
      if (rc != Z_OK) ThrowCorrupt();
      if (zs.avail_in == 0 && left == 0 && zs.avail_out != 0) ThrowCorrupt();
    }
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::TooLarge, u"Not enough memory to unpack the gzip data of the response.");
  }
}

}  // namespace velmora
