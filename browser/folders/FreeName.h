// Names for a finished download that must not replace any file: the name
// itself while it is free, else the next "name (n).ext", as browsers number
// their downloads.
#pragma once

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

// `path` with " (n)" before the extension of its last name (after the last
// of `separators`); a name that starts with its only dot has no extension.
// The name is cut to fit the file system's length first.
Text NumberedName(TextView path, int n, TextView separators);

// Commits `file` under `path`, or the first numbered name that is free at
// the moment of the commit. Returns the path written. Throws Error when a
// thousand names are taken.
Text CommitUnderFreeName(WritableFile& file, const Text& path, TextView separators);

}  // namespace velmora
