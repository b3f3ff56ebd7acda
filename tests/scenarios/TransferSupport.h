// Helpers of the transfer and soak scenarios.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/FreshKey.h"
#include "tests/support/ScopedVariable.h"

namespace velmora::scenarios {

struct TestServer;

// The test server's fault files (/fault/<n>, /random/<n>): byte i of
// version v is the /bytes/<n> pattern XOR v.
std::string FaultFileBytes(size_t n, int version = 0);

using testing_support::FreshKey;

size_t FilesIn(const std::filesystem::path& dir);

// A file's modification time in seconds since 1970 (UTC), as the system
// reports it; -1 when it cannot be read.
long long ModifiedUnixSeconds(const std::filesystem::path& file);

// The dates the test server gives: every /answer/ route (ANSWER_DATE,
// "Tue, 02 Jan 2024 03:04:05 GMT"), and a /fault/ file of version 0
// ("Mon, 01 Jan 2024 00:00:00 GMT").
inline constexpr long long kAnswerDate = 1704164645;
inline constexpr long long kFaultFileDate = 1704067200;

// Opens the gate when the scenario ends, however it ends: a held answer
// never outlives its test.
class GateOpenedAtEnd {
 public:
  GateOpenedAtEnd(const TestServer& s, std::string gate) : s_(s), gate_(std::move(gate)) {}
  ~GateOpenedAtEnd();
  GateOpenedAtEnd(const GateOpenedAtEnd&) = delete;
  GateOpenedAtEnd& operator=(const GateOpenedAtEnd&) = delete;

 private:
  const TestServer& s_;
  std::string gate_;
};

// The stall limit of the module loaded next (a setting of test builds),
// for the life of this object.
class StallLimit {
 public:
  explicit StallLimit(int seconds);

 private:
  testing_support::ScopedVariable variable_;
};

}  // namespace velmora::scenarios
