// A page as one fetch left it: the body exactly as the server sent it (after
// gzip), and the text its links are read from.
#pragma once

#include <string>

#include "frame/Text.h"

namespace velmora {

struct FetchedPage {
  std::string body;  // empty when the server answered other than 200
  Text text;
};

}  // namespace velmora
