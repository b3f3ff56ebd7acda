// Every byte the plugin moves over the network: pages, downloads, sizes.
#include <algorithm>
#include <exception>
#include <utility>

#include "browser/page/Gzip.h"
#include "browser/page/PageLimit.h"
#include "browser/http/ResumingDownload.h"
#include "browser/http/TransferProgress.h"
#include "browser/page/PageDecoding.h"
#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"
#include "frame/Error.h"

namespace velmora {

namespace {

// A page body, held whole: a page is text to list, so a server that sends
// more than any page holds is refused instead of filling the memory.
class PageSink : public BodySink {
 public:

  explicit PageSink(const Text& url) : url_(url) {}
  void Write(const char* data, size_t size) override {
    if (size > kMostPageBytes - bytes.size()) {
      throw Error(ErrorKind::TooLarge,
                  u"The page " + url_ + u" is larger than " + MostPageSizeText() + u"; it is not read.");
    }
    bytes.append(data, size);
  }
  std::string bytes;

 private:
  const Text& url_;
};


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
  // The body goes to a temporary file first: the target is replaced only
  // once the whole body has arrived, and a failure or a cancel leaves an old
  // file as it was.
  TransferProgress progress([this](int32_t percent) { return ReportProgress(percent); });
  ResumingDownload download(*HttpCli, FileUrl, [&] { return env().CreateFileReplacing(FileName); }, progress);
  try {
    HttpRes = download.Run();
    progress.Finished();
  } catch (const Error& error) {
    // A cancel skips the rest of this copy operation.
    if (error.Kind() == ErrorKind::Cancelled) AbortCopy = true;
    throw;
  }
  download.Commit();
  env().MarkAsDownloaded(FileName, FileUrl);
}

int64_t TVelmoraPlugin::GetFileSize(const Text& FileUrl) {
  try {
    return HttpCli->Head(FileUrl).contentLength;  // -1: not announced
  } catch (const std::exception&) {
    // Whatever the failure (the network, the server, memory), an entry
    // without a size shows 0: a size never fails a listing.
    return 0;
  }
}

void TVelmoraPlugin::Download() {
  if (URL.empty()) return;
  const Text url = std::exchange(URL, Text());  // never tried twice
  const Text localPath = PathExe + LocalFileNameForURL(url);
  RemoteFile = url;
  LocalFile = localPath;
  try {
    GetBinaryFile(url, localPath);
  } catch (const Error& error) {
    if (error.Kind() != ErrorKind::Cancelled) throw;
    AbortCopy = false;  // the user stopped it: nothing to open, nothing to show
    return;
  }
  if (!AbortCopy) env().OpenWithShell(localPath);
  AbortCopy = false;
}

}  // namespace velmora
