// A page as one fetch left it: the body exactly as the server sent it (after
// gzip), the text its links are read from, and the encoding that text was
// decoded from (a link's characters go back to the server in it).
#pragma once

#include <string>

#include "frame/Text.h"

namespace velmora {

struct FetchedPage {
  std::string body;  // empty when the server answered other than 200
  Text text;
  std::string encoding = "UTF-8";  // as EncodingForLabel names it
};

}  // namespace velmora
