#include "browser/folders/NameOrder.h"
#include "frame/NameKeys.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

namespace velmora {

namespace {

// At most this many rows before a page's ordered tail are placed one by one.
constexpr size_t kMostPlaced = 16;

// Each name's key made once, then the rows in key order.
void SortByKeys(std::vector<EntryRow>& rows, const Env& env) {
  NameKeys keys(env, rows.size());
  for (const EntryRow& row : rows) keys.Add(row.listed.name);
  std::vector<EntryRow> sorted;
  sorted.reserve(rows.size());
  for (const NameKeys::Placed& placed : keys.Order()) sorted.push_back(std::move(rows[placed.place]));
  rows = std::move(sorted);
}

// Where the rows' last run in order begins: each name before the next by
// CompareNames, whose order the keys share (where it finds two names equal,
// so do their keys; where it tells two names of equal keys apart, the
// first still does not sort after the second).
size_t OrderedTail(const std::vector<EntryRow>& rows, const Env& env) {
  size_t start = rows.size() - 1;
  while (start > 0 && env.CompareNames(rows[start - 1].listed.name, rows[start].listed.name) < 0) --start;
  return start;
}

}  // namespace

void SortByName(std::vector<EntryRow>& rows, const Env& env) {
  if (rows.size() < 2) return;
  // Pages, and the listings servers make above all, mostly hold their links
  // in order already, behind a few rows of their own (the page's entries):
  // that costs one comparison per name instead of a key per name. The few
  // rows before the ordered tail are sorted, then each goes in before the
  // first tail row whose key is not below its own, by the keys of the few
  // tail rows a binary search meets.
  const size_t tail = OrderedTail(rows, env);
  if (tail > kMostPlaced) return SortByKeys(rows, env);
  if (tail == 0) return;
  std::vector<EntryRow> placed(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.begin() + tail));
  SortByKeys(placed, env);
  std::unordered_map<size_t, std::string> tailKeys;
  const auto tailKey = [&](size_t i) -> const std::string& {
    auto found = tailKeys.find(i);
    if (found == tailKeys.end()) found = tailKeys.emplace(i, env.NameSortKey(rows[i].listed.name)).first;
    return found->second;
  };
  // Merged in place, from the front: the rows moved to `placed` left room
  // for as many, so a row is never written before it has moved on. Once
  // every placed row is in, the rest of the tail stands where it belongs.
  size_t out = 0;
  size_t next = tail;  // the first tail row not yet moved
  for (EntryRow& row : placed) {
    const std::string key = env.NameSortKey(row.listed.name);
    size_t low = next, high = rows.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (tailKey(middle) < key) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    while (next < low) rows[out++] = std::move(rows[next++]);
    rows[out++] = std::move(row);
  }
}

}  // namespace velmora
