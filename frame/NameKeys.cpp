#include "frame/NameKeys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// A place with its key, as the sort moves them.
struct Entry {
  const unsigned char* key;
  size_t length;
  size_t place;
};

// The key's byte at `depth`, one up, or 0 past its end: a key that is the
// beginning of another sorts first.
int ByteAt(const Entry& entry, size_t depth) { return depth < entry.length ? entry.key[depth] + 1 : 0; }

// Keys that agree on their first `depth` bytes, compared from there; equal
// keys by place.
bool Before(const Entry& a, const Entry& b, size_t depth) {
  const size_t common = std::min(a.length, b.length);
  for (size_t i = depth; i < common; ++i) {
    if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
  }
  if (a.length != b.length) return a.length < b.length;
  return a.place < b.place;
}

// How far, from `depth` on, all the keys agree with the first one: the first
// position where one of them differs from it or ends (the first one's
// length where none does before it), read key by key in one run each.
size_t SharedPrefix(const Entry* first, size_t count, size_t depth) {
  size_t shared = first[0].length;
  for (size_t i = 1; i < count && shared > depth; ++i) {
    const size_t end = std::min(shared, first[i].length);
    size_t at = depth;
    while (at < end && first[i].key[at] == first[0].key[at]) ++at;
    shared = at;
  }
  return std::max(shared, depth);
}

constexpr size_t kFewEntries = 12;

// Multikey quicksort (Bentley and Sedgewick): entries are parted by their
// byte at `depth` into less, equal and more, and the equal ones go on at
// the next byte, so a prefix many keys share is read once, not in every
// comparison. `levels` bounds the partings that split (the stack's depth
// and the time a page could make it take, as pages choose their names):
// past it, a sort of guaranteed n log n comparisons takes over.
void SortFrom(Entry* first, size_t count, size_t depth, int levels) {
  while (count > kFewEntries) {
    const int a = ByteAt(first[0], depth), b = ByteAt(first[count / 2], depth), c = ByteAt(first[count - 1], depth);
    const int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    // [0, less) below the pivot, [less, more) equal, [more, count) above.
    size_t less = 0, at = 0, more = count;
    while (at < more) {
      const int byte = ByteAt(first[at], depth);
      if (byte < pivot) {
        std::swap(first[less++], first[at++]);
      } else if (byte > pivot) {
        std::swap(first[at], first[--more]);
      } else {
        ++at;
      }
    }
    if (less > 0 || more < count) {
      if (levels == 0) {
        std::sort(first, first + count, [depth](const Entry& x, const Entry& y) { return Before(x, y, depth); });
        return;
      }
      --levels;
      SortFrom(first, less, depth, levels);
      SortFrom(first + more, count - more, depth, levels);
      first += less;
      count = more - less;
    }
    if (pivot == 0) {
      // Whole keys that are equal: in place order.
      std::sort(first, first + count, [](const Entry& x, const Entry& y) { return x.place < y.place; });
      return;
    }
    ++depth;
  }
  // Few entries: by insertion.
  for (size_t i = 1; i < count; ++i) {
    Entry entry = first[i];
    size_t j = i;
    for (; j > 0 && Before(entry, first[j - 1], depth); --j) first[j] = first[j - 1];
    first[j] = entry;
  }
}

// From this many entries on, the radix sort below parts them: one counting
// pass over their bytes at `depth` costs less than the partings of the
// multikey quicksort, whose every comparison may miss the cache.
constexpr size_t kRadixEntries = 64;

// Most-significant-byte radix sort: the entries are counted and moved, in
// their order, into one group per byte at `depth` (keys that end there
// first), and each group goes on at the next byte. Groups of fewer than
// kRadixEntries go to the multikey quicksort. `levels` bounds the partings
// as there, and the same comparison sort takes over past it. The entries
// come in place order, and moving them in their order keeps it: of equal
// keys, the first added stays first.
void RadixSortFrom(Entry* first, size_t count, size_t depth, int levels, Entry* spare, uint16_t* bytes) {
  while (count >= kRadixEntries) {
    std::array<size_t, 257> sizes{};
    for (size_t i = 0; i < count; ++i) {
      bytes[i] = static_cast<uint16_t>(ByteAt(first[i], depth));
      ++sizes[bytes[i]];
    }
    if (sizes[0] == count) return;  // whole keys that are equal, in place order already
    if (sizes[bytes[0]] == count) {
      // One group: all keys go on alike from the next byte on.
      depth = SharedPrefix(first, count, depth + 1);
      continue;
    }
    if (levels == 0) {
      std::sort(first, first + count, [depth](const Entry& x, const Entry& y) { return Before(x, y, depth); });
      return;
    }
    --levels;
    std::array<size_t, 257> starts;
    size_t start = 0;
    for (size_t b = 0; b < sizes.size(); ++b) {
      starts[b] = start;
      start += sizes[b];
    }
    for (size_t i = 0; i < count; ++i) spare[starts[bytes[i]]++] = first[i];
    std::copy(spare, spare + count, first);
    size_t at = sizes[0];  // keys that end here: equal, and in place order
    for (size_t b = 1; b < sizes.size(); ++b) {
      if (sizes[b] > 1) RadixSortFrom(first + at, sizes[b], depth + 1, levels, spare + at, bytes + at);
      at += sizes[b];
    }
    return;
  }
  SortFrom(first, count, depth, levels);
}

int LevelsFor(size_t count) {
  int levels = 8;
  for (; count > 1; count >>= 1) levels += 2;
  return levels;
}

constexpr int kLevelsForTheCount = -1;

}  // namespace

NameKeys::NameKeys(const Env& env, size_t expected) : env_(env) { refs_.reserve(expected); }

void NameKeys::Add(TextView name) {
  const size_t offset = keys_.size();
  env_.AppendNameSortKey(name, keys_);
  refs_.push_back({offset, keys_.size() - offset});
}

std::vector<NameKeys::Placed> NameKeys::Order() const { return OrderWithin(kLevelsForTheCount); }

std::vector<NameKeys::Placed> NameKeys::OrderWithin(int levels) const {
  std::vector<Entry> entries;
  entries.reserve(refs_.size());
  const auto* const keys = reinterpret_cast<const unsigned char*>(keys_.data());
  for (size_t i = 0; i < refs_.size(); ++i) entries.push_back({keys + refs_[i].offset, refs_[i].length, i});
  // The radix sort's room beside the entries: as many again, and their
  // bytes at the depth being parted.
  const size_t room = entries.size() >= kRadixEntries ? entries.size() : 0;
  std::vector<Entry> spare(room);
  std::vector<uint16_t> bytes(room);
  RadixSortFrom(entries.data(), entries.size(), 0, levels == kLevelsForTheCount ? LevelsFor(entries.size()) : levels,
                spare.data(), bytes.data());
  std::vector<Placed> order;
  order.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    const bool repeat = k > 0 && entry.length == entries[k - 1].length &&
                        std::equal(entry.key, entry.key + entry.length, entries[k - 1].key);
    order.push_back({entry.place, repeat});
  }
  return order;
}

}  // namespace velmora
