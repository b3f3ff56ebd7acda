#include "browser/http/AnswerName.h"

#include "browser/http/ContentDisposition.h"
#include "browser/url/UrlHelpers.h"

namespace velmora {

namespace {

// The last segment of a URL's path, without query or fragment; empty for a
// path that ends in "/" or is none (a bare host).
Text LastPathSegment(TextView url) {
  const size_t scheme = url.find(u"://");
  const size_t pathStart = scheme == TextView::npos ? 0 : url.find(u'/', scheme + 3);
  if (pathStart == TextView::npos) return Text();
  TextView path = url.substr(pathStart);
  path = path.substr(0, path.find_first_of(u"?#"));
  return Text(path.substr(path.rfind(u'/') + 1));
}

}  // namespace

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

std::optional<Text> NameTheAnswerGives(const HttpHead& head, const Text& asked, const Text& answered) {
  if (!head.contentDisposition.empty()) {
    const ContentDisposition disposition = ParseContentDisposition(head.contentDisposition);
    if (disposition.fileName) {
      if (auto safe = SafeDispositionFileName(*disposition.fileName)) return safe;
    }
  }
  if (answered != asked && !LastPathSegment(answered).empty()) return LocalFileNameForFileURL(answered);
  return std::nullopt;
}

}  // namespace velmora
