// Every byte the plugin moves over the network for the host: pages (with
// progress the host can cancel, within the page limits) and downloads.
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "browser/folders/VelmoraPlugin.h"
#include "browser/http/ResumingDownload.h"
#include "browser/http/TransferProgress.h"
#include "browser/page/Gzip.h"
#include "browser/page/LinkScanner.h"
#include "browser/page/PageDecoding.h"
#include "browser/page/PageLimit.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Error.h"

namespace velmora {

namespace {

// A page body, held whole: a page is text to list, so a server that sends
// more than any page holds is refused instead of filling the memory. The
// progress of the body goes to the host, whose Cancel stops it.
class PageSink : public BodySink {
 public:
  PageSink(const Text& url, TransferProgress& progress) : url_(url), progress_(progress) {}
  void Write(const char* data, size_t size) override {
    if (size > kMostPageBytes - bytes.size()) {
      throw Error(ErrorKind::TooLarge,
                  u"The page " + url_ + u" is larger than " + MostPageSizeText() + u"; it is not read.");
    }
    bytes.append(data, size);
    progress_.Received(static_cast<int64_t>(bytes.size()));
  }
  void Waiting() override { progress_.Received(static_cast<int64_t>(bytes.size())); }
  std::string bytes;

 private:
  const Text& url_;
  TransferProgress& progress_;
};

// The address that answered, as text: the one asked for when there was no
// redirect, else the final one, its UTF-8 escapes shown as the characters.
Text AnsweringAddress(const Text& asked, const std::string& askedWire, const std::string& answered) {
  if (answered.empty() || answered == askedWire) return asked;
  return DecodeUtf8Escapes(answered);
}

}  // namespace

TVelmoraPlugin::Page TVelmoraPlugin::GetPage(const Text& PageUrl) {
  // The reports of a page fetch name the page and the "Get URL" text.
  const Text target = Strings->Get(kTextGetUrl);
  TransferProgress progress([&](int32_t percent) { return ReportProgress(PageUrl, target, percent); });
  PageSink body(PageUrl, progress);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PageSeconds());
  HttpHead head;
  try {
    head = HttpCli->Get(PageUrl, HttpRequestHeaders(),
                        [&](const HttpHead& h) -> BodySink* {
                          if (h.status != 200) return nullptr;
                          // Room for the announced length up front (within reason:
                          // the header is the server's word, not a promise).
                          constexpr int64_t kMostReserved = int64_t{64} << 20;
                          if (h.contentLength > 0) {
                            body.bytes.reserve(static_cast<size_t>(std::min(h.contentLength, kMostReserved)));
                          }
                          progress.Start(h.contentLength);
                          return &body;
                        },
                        deadline);
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::Network && std::chrono::steady_clock::now() >= deadline) {
      const int seconds = PageSeconds();
      const Text limit = seconds % 60 == 0 ? ToText(seconds / 60) + u" minutes" : ToText(seconds) + u" seconds";
      throw Error(ErrorKind::Network, u"The page " + PageUrl + u" did not arrive within " + limit + u"; it is not read.");
    }
    throw;
  }
  auto page = std::make_shared<FetchedPage>();
  page->url = AnsweringAddress(PageUrl, HttpCli->RequestBytes(PageUrl), head.url);
  if (page->url != PageUrl) HttpCli->RememberRequestBytes(page->url, head.url);
  page->status = head.status;
  if (head.status == 200) {
    page->body = head.contentEncoding == u"gzip" ? Gunzip(body.bytes) : std::move(body.bytes);
    body.bytes = std::string();
    DecodedPage decoded = DecodePage(page->body, head.contentType, env());
    page->text = std::move(decoded.text);
    page->encoding = std::move(decoded.encoding);
  }
  const Text baseHref = BaseHref(page->text);
  page->base = baseHref.empty() ? page->url : ResolveLink(page->url, u"\\" + baseHref);
  progress.Finished();
  return page;
}

void TVelmoraPlugin::GetBinaryFile(const Text& FileUrl, const Text& FileName) {
  // The body goes to a temporary file first: the target is replaced only
  // once the whole body has arrived, and a failure or a cancel leaves an old
  // file as it was.
  TransferProgress progress([&](int32_t percent) { return ReportProgress(FileUrl, FileName, percent); });
  ResumingDownload download(*HttpCli, FileUrl, [&] { return env().CreateFileReplacing(FileName); }, progress);
  download.Run();
  progress.Finished();
  download.Commit();
  env().MarkAsDownloaded(FileName, FileUrl);
}

void TVelmoraPlugin::Download(const Text& url) {
  // The address typed at [Connect] that is no page: into the module's own
  // folder, then opened, unless the user stopped it.
  const Text localPath = PathExe + LocalFileNameForURL(url);
  try {
    GetBinaryFile(url, localPath);
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::Cancelled) return;  // the user's own choice: nothing to open or show
    throw;
  }
  env().OpenWithShell(localPath);
}

}  // namespace velmora
