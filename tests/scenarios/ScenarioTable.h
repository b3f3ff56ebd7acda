// The behaviour scenarios: one table, run by every host driver.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "PluginDriver.h"

namespace velmora::scenarios {

struct Scenario {
  std::string name;
  void (*run)(PluginDriver& driver, const TestServer& server);
  bool needsServer = true;
};

const std::vector<Scenario>& AllScenarios();
inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Scenario groups, each defined in its own file.
void AddNavigationScenarios(std::vector<Scenario>& table);
void AddFileNameScenarios(std::vector<Scenario>& table);
void AddListingScenarios(std::vector<Scenario>& table);
void AddBadInputScenarios(std::vector<Scenario>& table);
void AddCopyScenarios(std::vector<Scenario>& table);
void AddIconScenarios(std::vector<Scenario>& table);
void AddHostOrderScenarios(std::vector<Scenario>& table);
void AddTransferScenarios(std::vector<Scenario>& table);
void AddSoakScenarios(std::vector<Scenario>& table);
void AddPageTextScenarios(std::vector<Scenario>& table);
void AddSizeScenarios(std::vector<Scenario>& table);
void AddPageFetchScenarios(std::vector<Scenario>& table);
void AddThreadScenarios(std::vector<Scenario>& table);
void AddAnswerScenarios(std::vector<Scenario>& table);
void AddFolderScenarios(std::vector<Scenario>& table);
void AddNameScenarios(std::vector<Scenario>& table);
void AddSlowPageScenarios(std::vector<Scenario>& table);
void AddLoginScenarios(std::vector<Scenario>& table);
void AddHostileAnswerScenarios(std::vector<Scenario>& table);
void AddBucketScenarios(std::vector<Scenario>& table);
void AddListingDateScenarios(std::vector<Scenario>& table);

}  // namespace velmora::scenarios
