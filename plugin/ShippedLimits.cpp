// The limits of the shipped modules: fixed, whatever the environment holds.
// Test builds link tests/support/TestLimits.cpp in place of this file.
#include "browser/folders/FolderLimit.h"
#include "browser/page/PageLimit.h"
#include "frame/StallLimit.h"

namespace velmora {

int StallSeconds() { return kStallSeconds; }
size_t MostLinks() { return kMostLinks; }
int PageSeconds() { return kPageSeconds; }
int HostWaitMilliseconds() { return kHostWaitMilliseconds; }
size_t MostFolders() { return kMostFolders; }

}  // namespace velmora
