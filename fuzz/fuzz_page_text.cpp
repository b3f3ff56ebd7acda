// Page decoding and character references on arbitrary bytes: the text is
// never longer than the bytes it comes from, lossless decodings give back
// the bytes they read, and references never lengthen a value. The first
// line of the input is the Content-Type, the rest the page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/page/CharacterReferences.h"
#include "browser/page/Encodings.h"
#include "browser/page/PageDecoding.h"
#include "frame/Env.h"
#include "fuzz/fuzz_input.h"

using namespace velmora;

namespace {

void CheckRoundTrip(std::string_view encoding, std::string_view bytes) {
  const auto codec = NewCodec(encoding, SystemEnv());
  VELMORA_FUZZ_CHECK(codec != nullptr);
  const Text text = codec->Decode(bytes);
  VELMORA_FUZZ_CHECK(text.size() <= bytes.size() + 1);
  std::string back;
  const bool replaced = std::find(text.begin(), text.end(), u'\uFFFD') != text.end();
  if (encoding == kWindows1252 || encoding == kUserDefined) {
    VELMORA_FUZZ_CHECK(codec->Encode(text, back) && back == bytes);
  } else if (!replaced && (encoding == kUtf8 || bytes.size() % 2 == 0)) {
    VELMORA_FUZZ_CHECK(codec->Encode(text, back) && back == bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view header = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);

  const DecodedPage page = DecodePage(body, Text(header.begin(), header.end()), SystemEnv());
  VELMORA_FUZZ_CHECK(page.text.size() <= body.size());
  VELMORA_FUZZ_CHECK(!EncodingForLabel(page.encoding).empty());
  bool valid = true;
  const Text utf8 = DecodeUtf8(body, valid);
  VELMORA_FUZZ_CHECK(utf8.size() <= body.size());
  if (valid) VELMORA_FUZZ_CHECK(ToUtf8(utf8) == body);
  for (std::string_view encoding : {kUtf8, kUtf16LE, kUtf16BE, kWindows1252, kUserDefined}) {
    CheckRoundTrip(encoding, body);
  }

  const Text value = fuzz::DecodeInput(data, size);
  const Text decoded = DecodeAttributeReferences(value);
  VELMORA_FUZZ_CHECK(decoded.size() <= value.size());
  if (value.find(u'&') == Text::npos) VELMORA_FUZZ_CHECK(decoded == value);
  return 0;
}
