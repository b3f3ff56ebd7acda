#include "browser/http/ResumingDownload.h"

#include <utility>

#include "frame/Error.h"

namespace velmora {
namespace {

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// A decimal number of at most 18 digits from `pos`; advances `pos`.
bool ReadNumber(const Text& text, size_t& pos, int64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && pos - start < 18) {
    value = value * 10 + (text[pos] - u'0');
    ++pos;
  }
  return pos > start && (pos == text.size() || text[pos] < u'0' || text[pos] > u'9');
}

// If-Range needs a validator the server compares exactly: a strong ETag, or
// else the Last-Modified date. Weak ETags never match there.
Text IfRangeValidator(const HttpHead& head) {
  if (!head.etag.empty() && head.etag.compare(0, 2, u"W/") != 0) return head.etag;
  return head.lastModified;
}

std::string Ascii(const Text& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

bool ParseContentRange(const Text& value, int64_t& first, int64_t& completeLength) {
  static const Text kUnit = u"bytes ";
  if (value.compare(0, kUnit.size(), kUnit) != 0) return false;
  size_t pos = kUnit.size();
  int64_t last = 0;
  if (!ReadNumber(value, pos, first) || pos >= value.size() || value[pos] != u'-') return false;
  ++pos;
  if (!ReadNumber(value, pos, last) || last < first || pos >= value.size() || value[pos] != u'/') return false;
  ++pos;
  if (value.compare(pos, Text::npos, u"*") == 0) {
    completeLength = -1;
    return true;
  }
  return ReadNumber(value, pos, completeLength) && pos == value.size() && last < completeLength;
}

class ResumingDownload::Sink : public BodySink {
 public:
  explicit Sink(ResumingDownload& owner) : owner_(owner) {}
  void Write(const char* data, size_t size) override { owner_.Append(data, size); }
  void Waiting() override { owner_.Waiting(); }

 private:
  ResumingDownload& owner_;
};

ResumingDownload::ResumingDownload(HttpClient& client, const Text& url, NewFile newFile, TransferProgress& progress)
    : client_(client), url_(url), newFile_(std::move(newFile)), progress_(progress),
      sink_(std::make_unique<Sink>(*this)) {}

ResumingDownload::~ResumingDownload() = default;

HttpHead ResumingDownload::Run() {
  // Created before any request where the name is known: a target that
  // cannot be written fails before the network is asked.
  file_ = newFile_(nullptr);
  HttpHead last;
  for (int resumes = 0;; ++resumes) {
    const bool probing = needsProbe_;
    const HttpRequestHeaders headers = probing ? RangeHeaders() : resumes == 0 ? HttpRequestHeaders() : ResumeHeaders();
    const bool askedRange = !headers.empty();
    bodyStarted_ = false;
    needsProbe_ = false;
    try {
      const HttpHead head =
          client_.Get(url_, headers, [&](const HttpHead& h) { return Accept(h, askedRange, probing); });
      if (confirmed_) return last;
      CheckFinalHead(head, askedRange);
      last = head;
      // A body whose end only the closing connection marked may have been
      // cut there: a server that knows the file says whether more follows.
      if (head.endsWithConnection && total_ < 0 && !validator_.empty()) {
        if (resumes == kMostResumes) throw Unconfirmed();
        needsProbe_ = true;
        continue;
      }
      return head;
    } catch (const Error& error) {
      // Only a body the network cut off on its way is tried again; a refused
      // request, a full disk, a cancel or a server that will not resume end
      // the download.
      if (error.Kind() != ErrorKind::Network || !bodyStarted_ || resumes == kMostResumes) throw;
    }
  }
}

void ResumingDownload::Commit() { file_->Commit(); }

HttpRequestHeaders ResumingDownload::ResumeHeaders() const {
  // Without a validator the rest of a body could belong to another version
  // of the file: ask for the whole body again instead.
  if (received_ == 0 || validator_.empty()) return HttpRequestHeaders();
  return RangeHeaders();
}

HttpRequestHeaders ResumingDownload::RangeHeaders() const {
  return {{"Range", "bytes=" + std::to_string(received_) + "-"}, {"If-Range", Ascii(validator_)}};
}

Error ResumingDownload::Unconfirmed() const {
  return Error(ErrorKind::HttpStatus, u"The download of " + url_ + u" ended with its connection after " +
                                          ToText(received_) + u" bytes, and the server did not confirm that "
                                          u"this is the whole file.");
}

BodySink* ResumingDownload::Accept(const HttpHead& head, bool askedRange, bool probing) {
  if (probing) {
    // Nothing past the end: the file is whole. A whole answer of the same
    // announced length says so too.
    int64_t first = 0, completeLength = -1;
    const bool starTotal = ParseUnsatisfiedRange(head.contentRange, completeLength);
    if (head.status == 416 && (!starTotal || completeLength == received_)) {
      confirmed_ = true;
      return nullptr;
    }
    if (head.status == 200 && head.contentLength == received_) {
      confirmed_ = true;
      return nullptr;
    }
    if (head.status != 206 || !ParseContentRange(head.contentRange, first, completeLength)) throw Unconfirmed();
  }
  if (askedRange && head.status == 206) {
    int64_t first = 0, completeLength = -1;
    const bool fits = ParseContentRange(head.contentRange, first, completeLength) && first == received_ &&
                      (completeLength < 0 || total_ < 0 || completeLength == total_);
    if (!fits) {
      throw Error(ErrorKind::HttpStatus,
                  u"The download of " + url_ + u" broke off and the server sent the wrong part to resume it (" +
                  (head.contentRange.empty() ? Text(u"no range") : head.contentRange) + u").");
    }
    // A body that began without a length learns it here, and is complete
    // only once it holds every byte.
    if (total_ < 0 && completeLength >= 0) {
      total_ = completeLength;
      progress_.Start(total_);
    }
    bodyStarted_ = true;
    return sink_.get();
  }
  if (askedRange && head.status != 200) return nullptr;
  if (!IsSuccess(head.status)) return nullptr;
  // A whole body: the first answer, or a server that ignored the range or
  // holds a changed file. The file starts again from nothing.
  if (fileUsed_ || !file_) {
    file_.reset();
    file_ = newFile_(&head);
  }
  received_ = 0;
  total_ = head.contentLength;
  validator_ = IfRangeValidator(head);
  progress_.Start(total_);
  fileUsed_ = true;
  bodyStarted_ = true;
  return sink_.get();
}

void ResumingDownload::Append(const char* data, size_t size) {
  file_->Append(data, size);
  received_ += static_cast<int64_t>(size);
  progress_.Received(received_);
}

void ResumingDownload::Waiting() { progress_.Received(received_); }

void ResumingDownload::CheckFinalHead(const HttpHead& head, bool askedRange) const {
  if (!IsSuccess(head.status) || (askedRange && head.status != 200 && head.status != 206)) {
    throw Error(ErrorKind::HttpStatus, u"The server answered " + ToText(head.status) +
                                           (head.reason.empty() ? Text() : u" " + head.reason) + u" for " + url_);
  }
  if (total_ >= 0 && received_ != total_) {
    // The connection closed early without the transport noticing.
    throw Error(ErrorKind::Network, u"The download of " + url_ + u" ended after " + ToText(received_) + u" of " +
                                        ToText(total_) + u" bytes.");
  }
}

bool ParseUnsatisfiedRange(const Text& value, int64_t& completeLength) {
  static const Text kUnsatisfied = u"bytes */";
  if (value.compare(0, kUnsatisfied.size(), kUnsatisfied) != 0) return false;
  size_t pos = kUnsatisfied.size();
  return ReadNumber(value, pos, completeLength) && pos == value.size();
}

}  // namespace velmora
