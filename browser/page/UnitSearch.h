// Searches over UTF-16 text for the readers of large pages: eight units at
// a time where the processor has SSE2 (every x86-64; GCC and Clang say so),
// four at a time in a 64-bit word elsewhere, then one by one from the block
// that holds the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

// First position at or after `from` holding `a` or `b`, or npos.
inline size_t FindEitherUnit(TextView text, size_t from, char16_t a, char16_t b) {
  const char16_t* const data = text.data();
  const size_t size = text.size();
  size_t at = from;
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
  const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
  for (; at + 8 <= size; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB));
    // Two mask bits per unit: the lowest set bit names the first match.
    if (const int mask = _mm_movemask_epi8(hits)) {
      return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
  }
#else
  constexpr uint64_t kOnes = 0x0001000100010001ULL;
  constexpr uint64_t kHighs = 0x8000800080008000ULL;
  const uint64_t patternA = kOnes * a, patternB = kOnes * b;
  for (; at + 4 <= size; at += 4) {
    uint64_t units;
    std::memcpy(&units, data + at, sizeof units);
    const uint64_t toA = units ^ patternA, toB = units ^ patternB;  // zero lanes where they are
    if (((toA - kOnes) & ~toA & kHighs) | ((toB - kOnes) & ~toB & kHighs)) break;
  }
#endif
  for (; at < size; ++at) {
    if (data[at] == a || data[at] == b) return at;
  }
  return TextView::npos;
}

inline size_t FindUnit(TextView text, size_t from, char16_t unit) {
  return FindEitherUnit(text, from, unit, unit);
}

// First position at or after `from` holding one of `units` or a unit below
// `below` (0: none is), or npos. Eight units at a time with SSE2, one by
// one elsewhere.
template <size_t N>
size_t FindAnyUnit(TextView text, size_t from, const char16_t (&units)[N], char16_t below = 0) {
  const char16_t* const data = text.data();
  const size_t size = text.size();
  size_t at = from;
#if defined(__SSE2__)
  // Unsigned "below" as a signed compare: both sides with the top bit flipped.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i limit = _mm_set1_epi16(static_cast<short>(below ^ 0x8000));
  __m128i wanted[N];
  for (size_t k = 0; k < N; ++k) wanted[k] = _mm_set1_epi16(static_cast<short>(units[k]));
  for (; at + 8 <= size; at += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    __m128i hits = _mm_cmplt_epi16(_mm_xor_si128(block, flip), limit);
    for (size_t k = 0; k < N; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi16(block, wanted[k]));
    if (const int mask = _mm_movemask_epi8(hits)) {
      return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
  }
#endif
  for (; at < size; ++at) {
    const char16_t c = data[at];
    if (c < below) return at;
    for (size_t k = 0; k < N; ++k) {
      if (c == units[k]) return at;
    }
  }
  return TextView::npos;
}

// First position at or after `from` that holds no space (U+0020), or the
// text's length: past the padding of a column.
inline size_t SkipSpaces(TextView text, size_t from) {
  const char16_t* const data = text.data();
  const size_t size = text.size();
  size_t at = from;
#if defined(__SSE2__)
  const __m128i spaces = _mm_set1_epi16(0x20);
  for (; at + 8 <= size; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, spaces)) ^ 0xFFFF;
    if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
  }
#else
  constexpr uint64_t kFourSpaces = 0x0020002000200020ULL;
  for (; at + 4 <= size; at += 4) {
    uint64_t units;
    std::memcpy(&units, data + at, sizeof units);
    if (units != kFourSpaces) break;
  }
#endif
  while (at < size && data[at] == u' ') ++at;
  return at;
}

}  // namespace velmora
