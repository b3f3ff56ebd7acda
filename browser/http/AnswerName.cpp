#include "browser/http/AnswerName.h"

#include "browser/http/ContentDisposition.h"
#include "browser/url/UrlHelpers.h"

namespace velmora {

Text AnsweringAddress(const Text& asked, const std::string& askedWire, const std::string& answered) {
  if (answered.empty() || answered == askedWire) return asked;
  return DecodeUtf8Escapes(answered);
}

Text NameForAnswer(const HttpHead& head, const Text& asked, const Text& answered, AnswerKind kind) {
  if (!head.contentDisposition.empty()) {
    const ContentDisposition disposition = ParseContentDisposition(head.contentDisposition);
    if (disposition.fileName) {
      if (auto safe = SafeDispositionFileName(*disposition.fileName)) return std::move(*safe);
    }
  }
  if (kind == AnswerKind::kFile) return LocalFileNameForFileURL(answered);
  return LocalFileNameForURL(SplitURL(answered).fileName.empty() ? asked : answered);
}

}  // namespace velmora
