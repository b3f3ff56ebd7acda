// Every byte the plugin moves over the network: pages, downloads, sizes.
#include <algorithm>
#include <utility>

#include "browser/Gzip.h"
#include "browser/PageDecoding.h"
#include "browser/UrlHelpers.h"
#include "browser/VelmoraPlugin.h"
#include "frame/Error.h"

namespace velmora {

namespace {

// A page body, held whole: a page is text to list, so a server that sends
// more than any page holds is refused instead of filling the memory.
class PageSink : public BodySink {
 public:
  static constexpr size_t kMostBytes = size_t{256} << 20;

  explicit PageSink(const Text& url) : url_(url) {}
  void Write(const char* data, size_t size) override {
    if (size > kMostBytes - bytes.size()) {
      throw Error(u"The page " + url_ + u" is larger than 256 MiB; it is not read.");
    }
    bytes.append(data, size);
  }
  std::string bytes;

 private:
  const Text& url_;
};

class FileSink : public BodySink {
 public:
  explicit FileSink(WritableFile& file) : file_(file) {}
  void Write(const char* data, size_t size) override { file_.Append(data, size); }

 private:
  WritableFile& file_;
};

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

FetchedPage TVelmoraPlugin::GetPage(const Text& PageUrl) {
  // The report after a page fetch names the page and the "Get URL" text.
  RemoteFile = PageUrl;
  LocalFile = Strings->Get(kTextGetUrl);
  PageSink body(PageUrl);
  const HttpHead head = HttpCli->Get(PageUrl, [&](const HttpHead& h) -> BodySink* {
    if (h.status != 200) return nullptr;
    // Room for the announced length up front (within reason: the header is
    // the server's word, not a promise).
    constexpr int64_t kMostReserved = int64_t{64} << 20;
    if (h.contentLength > 0) body.bytes.reserve(static_cast<size_t>(std::min(h.contentLength, kMostReserved)));
    return &body;
  });
  FetchedPage page;
  if (head.status == 200) {
    page.body = head.contentEncoding == u"gzip" ? Gunzip(body.bytes) : std::move(body.bytes);
    DecodedPage decoded = DecodePage(page.body, head.contentType, env());
    page.text = std::move(decoded.text);
    page.encoding = std::move(decoded.encoding);
  }
  ReportProgress(100);
  return page;
}

void TVelmoraPlugin::GetBinaryFile(const Text& FileUrl, const Text& FileName) {
  // The body goes to a temporary sibling first: the target is replaced only
  // once the whole body has arrived, and a failure leaves an old file as it
  // was.
  std::unique_ptr<WritableFile> file = env().CreateFileReplacing(FileName);
  FileSink sink(*file);
  HttpRes = HttpCli->Get(FileUrl, [&](const HttpHead& head) -> BodySink* {
    return IsSuccess(head.status) ? &sink : nullptr;
  });
  if (!IsSuccess(HttpRes.status)) {
    throw Error(u"The server answered " + ToText(HttpRes.status) +
                (HttpRes.reason.empty() ? Text() : u" " + HttpRes.reason) + u" for " + FileUrl);
  }
  file->Commit();
  env().MarkAsDownloaded(FileName, FileUrl);
  // A non-zero answer is the user cancelling the host's copy dialog: the
  // rest of a multi-file copy is skipped.
  if (ReportProgress(100) != 0) AbortCopy = true;
}

int32_t TVelmoraPlugin::GetFileSize(const Text& FileUrl) {
  try {
    const HttpHead head = HttpCli->Head(FileUrl);
    // Low 32 bits, read as signed: -1 stays -1, 3 GiB becomes negative.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(head.contentLength)));
  } catch (...) {
    return 0;
  }
}

void TVelmoraPlugin::Download() {
  if (URL.empty()) return;
  const Text url = std::exchange(URL, Text());  // never tried twice
  const Text localPath = PathExe + LocalFileNameForURL(url);
  RemoteFile = url;
  LocalFile = localPath;
  GetBinaryFile(url, localPath);
  if (!AbortCopy) env().OpenWithShell(localPath);
  AbortCopy = false;
}

}  // namespace velmora
