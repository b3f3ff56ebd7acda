#include "ScenarioTable.h"

namespace velmora::scenarios {

const std::vector<Scenario>& AllScenarios() {
  static const std::vector<Scenario> table = [] {
    std::vector<Scenario> all;
    AddNavigationScenarios(all);
    AddFileNameScenarios(all);
    AddListingScenarios(all);
    AddBadInputScenarios(all);
    AddCopyScenarios(all);
    AddIconScenarios(all);
    AddHostOrderScenarios(all);
    AddTransferScenarios(all);
    AddSoakScenarios(all);
    AddPageTextScenarios(all);
    AddSizeScenarios(all);
    AddPageFetchScenarios(all);
    AddThreadScenarios(all);
    AddAnswerScenarios(all);
    AddFolderScenarios(all);
    AddNameScenarios(all);
    AddSlowPageScenarios(all);
    AddLoginScenarios(all);
    AddHostileAnswerScenarios(all);
    AddBucketScenarios(all);
    AddListingDateScenarios(all);
    return all;
  }();
  return table;
}

}  // namespace velmora::scenarios
