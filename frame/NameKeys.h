// Many names put in the user locale's order at once: each name's sort key
// (Env::NameSortKey) is made once, into one buffer shared by all, and the
// order then compares bytes only. Names of equal keys keep the order they
// were added in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

class NameKeys {
 public:
  NameKeys(const Env& env, size_t expected);

  // The next name: its place is the number of names added before it.
  void Add(TextView name);
  size_t Count() const { return refs_.size(); }

  // Every place, by its name's key; equal keys by place. `repeat`: its key
  // is the one before it.
  struct Placed {
    size_t place;
    bool repeat;
  };
  std::vector<Placed> Order() const;
  // The same with at most `levels` partings of the keys before a plain
  // comparison sort takes over (Order allows about twice the count's log):
  // for the tests of both ways.
  std::vector<Placed> OrderWithin(int levels) const;

 private:
  struct Ref {
    size_t offset, length;
  };

  const Env& env_;
  std::string keys_;
  std::vector<Ref> refs_;
};

}  // namespace velmora
