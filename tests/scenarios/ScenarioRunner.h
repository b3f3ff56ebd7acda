// Runs every scenario of the table as one parameterised test. A runner
// provides MakeDriver() for its platform's host.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "PluginDriver.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {

std::unique_ptr<PluginDriver> MakeDriver();

class ScenarioTest : public ::testing::TestWithParam<Scenario> {};

}  // namespace velmora::scenarios
