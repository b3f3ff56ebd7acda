// Legacy page encodings through ICU's converters.
#pragma once

#include <memory>
#include <string_view>

#include "frame/Env.h"

namespace velmora {

// The converter for an encoding named as the WHATWG Encoding Standard names
// it; null when ICU has none.
std::unique_ptr<TextConverter> NewIcuConverter(std::string_view encoding);

}  // namespace velmora
