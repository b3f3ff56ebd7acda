#include "platform/windows/CodePageConverter.h"

#include <windows.h>

#include <climits>
#include <string>

#include "frame/Error.h"

namespace velmora {
namespace {

struct CodePageName {
  std::string_view encoding;
  UINT codePage;
};

// The WHATWG encodings are the Windows forms of these code pages.
constexpr CodePageName kCodePages[] = {
    {"IBM866", 866},           {"ISO-8859-2", 28592},     {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},     {"ISO-8859-5", 28595},     {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},     {"ISO-8859-8", 28598},     {"ISO-8859-8-I", 38598},
    {"ISO-8859-10", 28600},    {"ISO-8859-13", 28603},    {"ISO-8859-14", 28604},
    {"ISO-8859-15", 28605},    {"ISO-8859-16", 28606},    {"KOI8-R", 20866},
    {"KOI8-U", 21866},         {"macintosh", 10000},      {"windows-874", 874},
    {"windows-1250", 1250},    {"windows-1251", 1251},    {"windows-1253", 1253},
    {"windows-1254", 1254},    {"windows-1255", 1255},    {"windows-1256", 1256},
    {"windows-1257", 1257},    {"windows-1258", 1258},    {"x-mac-cyrillic", 10017},
    {"GBK", 936},              {"gb18030", 54936},        {"Big5", 950},
    {"EUC-JP", 20932},         {"ISO-2022-JP", 50220},    {"Shift_JIS", 932},
    {"EUC-KR", 949},
};

const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.data()); }

class CodePageConverter : public TextConverter {
 public:
  explicit CodePageConverter(UINT codePage) : codePage_(codePage) {}

  Text Decode(std::string_view bytes) const override {
    if (bytes.empty()) return Text();
    if (bytes.size() > INT_MAX / 2) throw Error(ErrorKind::TooLarge, u"The page is too long to convert.");
    const int size = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage_, 0, bytes.data(), size, nullptr, 0);
    if (needed <= 0) return Text(u"\uFFFD");
    Text out(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(codePage_, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(&out[0]), needed);
    return out;
  }

  bool Encode(TextView text, std::string& bytes) const override {
    bytes.clear();
    if (text.empty()) return true;
    if (text.size() > INT_MAX / 8) return false;
    const Text source(text);
    const int size = static_cast<int>(source.size());
    // Several code pages refuse the flags that report a missing character;
    // a conversion that does not come back the same had one.
    const int needed = WideCharToMultiByte(codePage_, 0, Wide(source), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    bytes.resize(static_cast<size_t>(needed));
    WideCharToMultiByte(codePage_, 0, Wide(source), size, &bytes[0], needed, nullptr, nullptr);
    if (Decode(bytes) != source) {
      bytes.clear();
      return false;
    }
    return true;
  }

 private:
  UINT codePage_;
};

}  // namespace

std::unique_ptr<TextConverter> NewCodePageConverter(std::string_view encoding) {
  for (const CodePageName& entry : kCodePages) {
    if (entry.encoding == encoding) {
      if (!IsValidCodePage(entry.codePage)) return nullptr;
      return std::make_unique<CodePageConverter>(entry.codePage);
    }
  }
  return nullptr;
}

}  // namespace velmora
