// The rules that make any text a name Windows stores as one plain file in
// the folder it is saved to. Names made from URLs and names servers send
// both go through them.
#pragma once

#include "frame/Text.h"

namespace velmora {

// `name` made safe as one file name: every character a name cannot hold
// ("\", "/", ":", "*", "?", '"', "<", ">", "|" and the controls below
// U+0020) becomes "_", so there are no folder steps and no alternate data
// streams; the name is cut to kLocalNameLimit (NameLength.h); trailing dots
// and spaces go (Windows drops them); a device name (CON, PRN, AUX, NUL,
// COM1..9, LPT1..9, and COM or LPT with a superscript 1, 2 or 3, whatever
// extension follows) gets a leading "_". Never empty: a name with nothing
// left, "." and ".." included, is "_".
Text SafeFileName(TextView name);

}  // namespace velmora
