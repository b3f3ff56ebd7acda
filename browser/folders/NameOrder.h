// The order a listing's rows are shown in: the user locale's order of
// their names (Env::NameSortKey), rows of equal keys in the page's order.
#pragma once

#include <vector>

#include "browser/folders/EntryTable.h"
#include "frame/Env.h"

namespace velmora {

void SortByName(std::vector<EntryRow>& rows, const Env& env);

}  // namespace velmora
