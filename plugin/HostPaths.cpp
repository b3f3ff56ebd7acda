#include "plugin/HostPaths.h"

namespace velmora::hostpath {
namespace {

#if defined(_WIN32)
constexpr bool kSwap = false;
#else
constexpr bool kSwap = true;
#endif

wfx::WChar Swapped(wfx::WChar c) {
  if (c == u'/') return u'\\';
  if (c == u'\\') return u'/';
  return c;
}

}  // namespace

Text FromHost(const wfx::WChar* path) {
  Text out = path ? Text(path) : Text();
  if (kSwap) {
    for (wfx::WChar& c : out) c = Swapped(c);
  }
  return out;
}

void SwapInPlace(wfx::WChar* buffer, size_t capacity) {
  if (!kSwap || buffer == nullptr) return;
  for (size_t i = 0; i < capacity && buffer[i] != 0; ++i) buffer[i] = Swapped(buffer[i]);
}

}  // namespace velmora::hostpath
