// Remote paths as the host writes them, and as the core reads them.
//
// The core keeps the Windows form: '\' separates the parts of a remote path
// and a URL keeps its '/' inside one part ("\http://site/page\link"). The
// host on Linux separates the parts with '/' and treats '\' as an ordinary
// character. So on Linux the two characters trade places at the module's
// boundary: a one-to-one mapping, under which a URL stays one part for the
// host ("/http:\\site\page/link") and comes back unchanged. On Windows the
// mapping is the identity.
#pragma once

#include "frame/Text.h"
#include "frame/WfxTypes.h"

namespace velmora::hostpath {

// A path or name handed over by the host, in the core's form (null: empty).
Text FromHost(const wfx::WChar* path);
// Converts a zero-terminated buffer in place, either way (the mapping is its
// own inverse); null is left alone.
void SwapInPlace(wfx::WChar* buffer, size_t capacity);

}  // namespace velmora::hostpath
