// The time stamp of listed entries: the local time with two-second
// resolution (through a DOS date and time), as a UTC file time.
#pragma once

#include "frame/Env.h"

namespace velmora {

FileTime DateTimeToFileTime(const Env& env, const LocalDateTime& local);

}  // namespace velmora
