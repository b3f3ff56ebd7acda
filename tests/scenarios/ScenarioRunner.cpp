#include "ScenarioRunner.h"

namespace velmora::scenarios {

TEST_P(ScenarioTest, Runs) {
  const Scenario& scenario = GetParam();
  const TestServer server = TestServer::FromEnvironment();
  if (scenario.needsServer && !server.Available()) {
    GTEST_SKIP() << "no test server (VELMORA_TEST_HTTP_PORT is not set)";
  }
  std::unique_ptr<PluginDriver> driver = MakeDriver();
  scenario.run(*driver, server);
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioTest, ::testing::ValuesIn(AllScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace velmora::scenarios
