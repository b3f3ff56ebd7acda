// The most folders one copy lists: a server whose folders hold ever more
// folders cannot keep a copy walking for as long as it likes.
#pragma once

#include <cstddef>

namespace velmora {

constexpr size_t kMostFolders = 10000;

// The limit in force. Each program links exactly one definition: the
// shipped modules kMostFolders (plugin/ShippedLimits.cpp), the test
// programs and the test module one the tests may lower
// (tests/support/TestLimits.cpp).
size_t MostFolders();

}  // namespace velmora
