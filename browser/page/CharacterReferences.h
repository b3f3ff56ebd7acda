// Character references ("&amp;", "&#233;", "&#xE9;") in attribute values,
// decoded as an HTML parser decodes them there.
#pragma once

#include "frame/Text.h"

namespace velmora {

// Named references from the HTML standard's full table, decimal and
// hexadecimal ones. A named reference without its ";" stays as written when
// a "=" or an ASCII letter or digit follows it, as in "?a=1&copy=2". Never
// longer than the value.
Text DecodeAttributeReferences(TextView value);

}  // namespace velmora
