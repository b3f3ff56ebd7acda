// Percent-escapes ("%XX") read back as text: the one decoder of the
// addresses, links and names the plugin shows or saves.
#pragma once

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

struct PercentDecoding {
  // Escapes of ASCII bytes stay as written ("%2F" stays "%2F"), so an
  // address shown decoded is still the same address.
  bool keepAscii = false;
  // Escapes of "/", "\\" and control characters stay as written, so a name
  // shown decoded neither gains a folder part nor is cut.
  bool keepSeparators = false;
  // The encoding that bytes which spell no UTF-8 are read in (the page's);
  // without one, their escapes stay as written.
  const TextConverter* otherBytes = nullptr;
};

// Every run of escapes that spells UTF-8 becomes its characters; a run that
// does not is read in `how.otherBytes` when given, else each UTF-8 sequence
// in it is decoded and every other byte keeps its escape. Text that is no
// escape ("%", "%4", "%zz" included) stays as it is.
Text DecodePercentEscapes(TextView text, const PercentDecoding& how = {});

}  // namespace velmora
