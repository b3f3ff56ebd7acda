/*
 * Converts page bytes to UTF-16 and back through ICU. NewIcuConverter translates the encoding's
 * name, opens the ICU handle and gives it to an IcuConverter, which owns it from then on. Decode
 * and Encode are const yet both change the state of that one handle, so calls on the same object
 * must not overlap.
 */
#include "platform/posix/IcuConverter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <climits>
#include <string>

#include "frame/Error.h"

namespace velmora {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's name where it differs from the WHATWG one: the WHATWG encodings are
// the Windows forms of these code pages.
std::string IcuName(std::string_view encoding) {
  // The match is exact, letter case included; a name not listed here goes to ICU unchanged.
  if (encoding == "EUC-KR") return "windows-949";
  if (encoding == "Shift_JIS") return "windows-31j";
  if (encoding == "GBK") return "windows-936";
  if (encoding == "Big5") return "windows-950";
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  if (encoding == "IBM866") return "ibm-866";
  return std::string(encoding);
}

const UChar* AsUChars(TextView text) { return reinterpret_cast<const UChar*>(text.data()); }

class IcuConverter : public TextConverter {
 public:
  explicit IcuConverter(ConverterHandle converter) : converter_(std::move(converter)) {}

  Text Decode(std::string_view bytes) const override {
    if (bytes.empty()) return Text();
    // ICU counts in int32_t, so the doubled size allocated below has to stay within INT_MAX.
    if (bytes.size() > INT_MAX / 2) throw Error(ErrorKind::TooLarge, u"The page is too long to convert.");
    ucnv_resetToUnicode(converter_.get());
    // One byte never gives more than two UTF-16 units.
    Text out(bytes.size() * 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_toUChars(converter_.get(), reinterpret_cast<UChar*>(&out[0]),
                                          static_cast<int32_t>(out.size()), bytes.data(),
                                          static_cast<int32_t>(bytes.size()), &status);
    // Malformed bytes do not end up here, since ICU's default callback substitutes them; any other
    // failure turns the whole input into one U+FFFD.
    if (U_FAILURE(status)) return Text(u"\uFFFD");
    out.resize(static_cast<size_t>(written));
    return out;
  }

  bool Encode(TextView text, std::string& bytes) const override {
    bytes.clear();
    if (text.empty()) return true;
    // Keeps the eightfold buffer below within ICU's int32_t lengths.
    if (text.size() > INT_MAX / 8) return false;
    ucnv_resetFromUnicode(converter_.get());
    UErrorCode status = U_ZERO_ERROR;
    const void* oldContext = nullptr;
    UConverterFromUCallback oldAction = nullptr;
    // By default ICU would write a substitute for a character the encoding lacks. With the stop
    // callback it reports an error instead, and Encode returns false.
    ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, &oldAction,
                          &oldContext, &status);
    bytes.resize(text.size() * 8);
    const int32_t written = ucnv_fromUChars(converter_.get(), &bytes[0], static_cast<int32_t>(bytes.size()),
                                            AsUChars(text), static_cast<int32_t>(text.size()), &status);
    // ICU may have written part of the text before it stopped; clearing means a failed call leaves
    // no bytes behind.
    if (U_FAILURE(status)) {
      bytes.clear();
      return false;
    }
    bytes.resize(static_cast<size_t>(written));
    return true;
  }

 private:
  // ICU converters keep state between calls; every call starts afresh.
  ConverterHandle converter_;
};

}  // namespace

std::unique_ptr<TextConverter> NewIcuConverter(std::string_view encoding) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterHandle converter(ucnv_open(IcuName(encoding).c_str(), &status));
  if (U_FAILURE(status) || !converter) return nullptr;
  return std::make_unique<IcuConverter>(std::move(converter));
}

}  // namespace velmora
