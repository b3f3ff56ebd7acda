// A page's bytes to the text its links are read from, in the encoding a
// browser would choose: a byte-order mark; else the charset of the
// Content-Type header; else a <meta> declaration in the first 1024 bytes;
// else UTF-8 when the bytes are valid UTF-8; else windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "frame/Env.h"

namespace velmora {

struct DecodedPage {
  Text text;
  std::string encoding;  // the name EncodingForLabel gives
};

DecodedPage DecodePage(std::string_view body, TextView contentType, const Env& env);

// The steps, on their own.
// The encoding a byte-order mark names, and the mark's length; empty and 0
// when the bytes begin with none.
std::string_view EncodingFromBom(std::string_view body, size_t& bomLength);
// The label of the Content-Type's charset parameter; empty when none.
std::string CharsetOfContentType(TextView contentType);
// The HTML standard's prescan of a page's first 1024 bytes for a
// <meta charset> or <meta http-equiv="Content-Type">: the encoding it
// declares, or empty.
std::string_view PrescanForEncoding(std::string_view body);
// The encoding a meta element's content attribute names ("text/html;
// charset=x"), or empty.
std::string_view EncodingFromMetaContent(std::string_view content);

}  // namespace velmora
