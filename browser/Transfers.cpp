// Every byte the plugin moves over the network: pages, downloads, sizes.
#include <algorithm>
#include <utility>

#include "browser/Gzip.h"
#include "browser/ResumingDownload.h"
#include "browser/TransferProgress.h"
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

// One character per byte, each byte giving the character of the same
// number: bytes below 0x80 stay themselves, and no byte of a UTF-8 page can
// turn into a quote or a "<" that would change how its links are read.
Text BytesToText(const std::string& bytes) {
  Text text(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
  }
  return text;
}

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
    page.text = BytesToText(page.body);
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
  } catch (const TransferCancelled&) {
    AbortCopy = true;  // the rest of this copy operation is skipped
    throw;
  }
  download.Commit();
  env().MarkAsDownloaded(FileName, FileUrl);
}

int64_t TVelmoraPlugin::GetFileSize(const Text& FileUrl) {
  try {
    return HttpCli->Head(FileUrl).contentLength;  // -1: not announced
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
  try {
    GetBinaryFile(url, localPath);
  } catch (const TransferCancelled&) {
    AbortCopy = false;  // the user stopped it: nothing to open, nothing to show
    return;
  }
  if (!AbortCopy) env().OpenWithShell(localPath);
  AbortCopy = false;
}

}  // namespace velmora
