#include "platform/posix/NameCollator.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Latin-1 capitals lie 0x20 below their small letters: 0xC0 becomes 0xE0. 0xD7 is the
  // multiplication sign, which would otherwise fold to the division sign 0xF7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  return c;
}

// The C and POSIX locales map to ICU's "en_US_POSIX", whose collation
// orders by code point with capitals apart: the root order is used instead.
const char* CollationLocale() {
  const char* locale = uloc_getDefault();
  if (locale == nullptr || std::strncmp(locale, "en_US_POSIX", 11) == 0 ||
      std::strcmp(locale, "c") == 0 || std::strcmp(locale, "C") == 0) {
    return "";
  }
  return locale;
}

}  // namespace

struct NameCollator::Collator {
  UCollator* handle = nullptr;
  ~Collator() { ucol_close(handle); }
};

NameCollator::NameCollator() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* handle = ucol_open(CollationLocale(), &status);
  if (U_FAILURE(status) || handle == nullptr) {
    ucol_close(handle);
    return;
  }
  // Secondary strength: "abc" equals "ABC", "e" differs from "é".
  ucol_setStrength(handle, UCOL_SECONDARY);
  collator_ = std::make_unique<Collator>();
  collator_->handle = handle;
}

NameCollator::~NameCollator() = default;

int NameCollator::Compare(TextView a, TextView b) const {
  if (!collator_) return CompareFolded(a, b);
  const UCollationResult result =
      ucol_strcoll(collator_->handle, a.data(), static_cast<int32_t>(a.size()), b.data(),
                   static_cast<int32_t>(b.size()));
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string NameCollator::SortKey(TextView text) const {
  std::string key;
  AppendSortKey(text, key);
  return key;
}

void NameCollator::AppendSortKey(TextView text, std::string& keys) const {
  if (!collator_) {
    keys += FoldedSortKey(text);
    return;
  }
  // Most names' keys fit a buffer on the stack; a longer one is made again
  // in room of the size the first call asked for.
  uint8_t buffer[512];
  const int32_t units = static_cast<int32_t>(text.size());
  const int32_t needed = ucol_getSortKey(collator_->handle, text.data(), units, buffer, static_cast<int32_t>(sizeof buffer));
  if (needed <= 0) return;
  const size_t length = static_cast<size_t>(needed) - 1;  // without the terminator
  if (needed <= static_cast<int32_t>(sizeof buffer)) {
    keys.append(reinterpret_cast<const char*>(buffer), length);
    return;
  }
  const size_t start = keys.size();
  keys.resize(start + static_cast<size_t>(needed));
  ucol_getSortKey(collator_->handle, text.data(), units, reinterpret_cast<uint8_t*>(&keys[start]), needed);
  keys.resize(start + length);
}

std::string FoldedSortKey(TextView text) {
  // Big-endian units: byte order is unit order, a prefix sorts first.
  std::string key;
  key.reserve(text.size() * 2);
  for (const char16_t c : text) {
    const char16_t folded = FoldCase(c);
    // "B" folds to 0x0062 and gives the bytes 00 62, which sort before the 01 00 of U+0100.
    key += static_cast<char>(folded >> 8);
    key += static_cast<char>(folded & 0xFF);
  }
  return key;
}

int CompareFolded(TextView a, TextView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With the common part equal, the shorter name comes first, as in FoldedSortKey: "ab" against
  // "ABC" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace velmora
