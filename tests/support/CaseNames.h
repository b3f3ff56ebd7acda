// Tables of test cases name every case: the name ends the test's name and
// is what the case prints as. Printed raw, a case's bytes would carry
// pointer values, so test names and output would change from build to build.
//
//   struct ParseCase { const char* name; ... };
//   void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }
//   INSTANTIATE_TEST_SUITE_P(Table, ParseTest, ValuesIn(kCases), CaseName());
#pragma once

#include <string>

namespace velmora::test {

// The test name suffix of a case with a `name` member.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace velmora::test
