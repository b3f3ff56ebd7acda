// Legacy page encodings through the system's code pages.
#pragma once

#include <memory>
#include <string_view>

#include "frame/Env.h"

namespace velmora {

// The converter for an encoding named as the WHATWG Encoding Standard names
// it; null when the system has no such code page.
std::unique_ptr<TextConverter> NewCodePageConverter(std::string_view encoding);

}  // namespace velmora
