// Every byte the plugin moves over the network for the host: pages (with
// progress the host can cancel, within the page limits) and downloads.
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "browser/folders/FreeName.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/http/AnswerKind.h"
#include "browser/http/AnswerName.h"
#include "browser/http/HttpDate.h"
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

// Thrown from inside a page's body once its first bytes show it is no page:
// the rest is not read.
struct AnswerIsAFile {};

// A page body, held whole: a page is text to list, so a server that sends
// more than any page holds is refused instead of filling the memory. The
// progress of the body goes to the host, whose Cancel stops it. An answer
// whose head did not say what it is is judged by its first bytes.
class PageSink : public BodySink {
 public:
  PageSink(const Text& url, AnswerKind unsure, BodyProgress& progress)
      : url_(url), unsure_(unsure), progress_(progress) {}
  void Write(const char* data, size_t size) override {
    if (size > kMostPageBytes - bytes.size()) {
      throw Error(ErrorKind::TooLarge,
                  u"The page " + url_ + u" is larger than " + MostPageSizeText() + u"; it is not read.");
    }
    bytes.append(data, size);
    progress_.Received(static_cast<int64_t>(bytes.size()));
    if (sniffing && bytes.size() >= kSniffedBodyBytes) {
      sniffing = false;
      if (AnswerKindOf(200, head.contentType, head.contentDisposition, bytes, unsure_) == AnswerKind::kFile) {
        throw AnswerIsAFile{};
      }
    }
  }
  void Waiting() override { progress_.Received(static_cast<int64_t>(bytes.size())); }

  HttpHead head;          // the head of the answer being read
  bool sniffing = false;  // its kind waits for the first bytes
  std::string bytes;

 private:
  const Text& url_;
  AnswerKind unsure_;  // when the first bytes cannot tell
  BodyProgress& progress_;
};

// The files the plugin lives on in its own folder: its module, its
// settings and its language files. No copy writes one of their names there
// (a server's Content-Disposition chooses freely).
bool IsPluginsOwnFile(TextView name, TextView modulePath) {
  const Text lower = AsciiLower(name);
  const size_t slash = modulePath.find_last_of(u"\\/");
  const Text module = AsciiLower(slash == TextView::npos ? modulePath : modulePath.substr(slash + 1));
  return lower == module || lower == u"velmora.ini" || EndsWith(lower, u".lng") || EndsWith(lower, u".wfx") ||
         EndsWith(lower, u".wfx64");
}

// A folder as compared with the module's: letter case and the kind of
// separator do not count (a false alarm refuses a name, a miss would write
// over the plugin).
Text FolderKey(TextView folder) {
  Text key = AsciiLower(folder);
  for (char16_t& c : key) c = c == u'\\' ? u'/' : c;
  return key;
}

// The time a file is dated by: its answer's Last-Modified, else the
// listing's date.
std::optional<FileTime> FileDateOf(const HttpHead& head, const std::optional<FileTime>& listed) {
  if (auto date = ParseHttpDate(head.lastModified)) return date;
  return listed;
}

}  // namespace

TVelmoraPlugin::Fetched TVelmoraPlugin::Fetch(const Text& PageUrl, const RedirectGuard& mayFollow,
                                              BodyProgress* watch) {
  Fetched fetched = FetchAnswer(PageUrl, mayFollow, watch);
  // A storage bucket's folder is all the pages of its listing.
  if (fetched.page) fetched.page = WithWholeBucket(std::move(fetched.page), mayFollow, watch);
  return fetched;
}

TVelmoraPlugin::Fetched TVelmoraPlugin::FetchAnswer(const Text& PageUrl, const RedirectGuard& mayFollow,
                                                    BodyProgress* watch) {
  // What memory says of the address does not count: the answer decides.
  const AnswerKind unsure = IsPageURL(PageUrl, options_.links) ? AnswerKind::kPage : AnswerKind::kFile;
  // The host's reports of a page fetch name the page and the "Get URL" text.
  const Text target = Strings->Get(kTextGetUrl);
  TransferProgress hostProgress([&](int32_t percent) { return ReportProgress(PageUrl, target, percent); });
  BodyProgress& progress = watch ? *watch : hostProgress;
  PageSink body(PageUrl, unsure, progress);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PageSeconds());
  HttpHead head;
  bool isFile = false;
  try {
    head = HttpCli->Get(PageUrl, HttpRequestHeaders(),
                        [&](const HttpHead& h) -> BodySink* {
                          body.head = h;
                          if (h.status != 200) return nullptr;
                          const auto kind = AnswerKindFromHead(h.status, h.contentType, h.contentDisposition);
                          // No page: nothing more is read; the copy that follows fetches it.
                          if (kind == AnswerKind::kFile) return nullptr;
                          // Packed bodies are judged once unpacked, at the end.
                          body.sniffing = !kind && h.contentEncoding != u"gzip";
                          // Room for the announced length up front (within reason:
                          // the header is the server's word, not a promise).
                          constexpr int64_t kMostReserved = int64_t{64} << 20;
                          if (h.contentLength > 0) {
                            body.bytes.reserve(static_cast<size_t>(std::min(h.contentLength, kMostReserved)));
                          }
                          progress.Start(h.contentLength);
                          return &body;
                        },
                        deadline, mayFollow);
  } catch (const AnswerIsAFile&) {
    head = body.head;
    isFile = true;
  } catch (const Error& error) {
    // A name that never resolved keeps its own words: no page was on its way.
    if (error.Kind() == ErrorKind::Network && std::chrono::steady_clock::now() >= deadline) {
      const int seconds = PageSeconds();
      const Text limit = seconds % 60 == 0 ? ToText(seconds / 60) + u" minutes" : ToText(seconds) + u" seconds";
      throw Error(ErrorKind::Network, u"The page " + PageUrl + u" did not arrive within " + limit + u"; it is not read.");
    }
    throw;
  }
  const Text answered = AnsweringAddress(PageUrl, HttpCli->RequestBytes(PageUrl), head.url);
  std::string unpacked;
  if (head.status == 200 && !isFile) {
    unpacked = head.contentEncoding == u"gzip" ? Gunzip(body.bytes) : std::move(body.bytes);
    body.bytes = std::string();
    isFile = AnswerKindOf(head.status, head.contentType, head.contentDisposition,
                          std::string_view(unpacked).substr(0, kSniffedBodyBytes), unsure) == AnswerKind::kFile;
  }
  progress.Finished();
  if (isFile) {
    FileAnswer file{NameForAnswer(head, PageUrl, answered, AnswerKind::kFile)};
    fileAnswers_.Remember(PageUrl, file);
    return {nullptr, std::move(file)};
  }

  // A page now, whatever the address answered before.
  if (head.status == 200) fileAnswers_.Forget(PageUrl);
  auto page = std::make_shared<FetchedPage>();
  page->url = answered;
  page->lastModified = ParseHttpDate(head.lastModified);
  if (page->url != PageUrl) HttpCli->RememberRequestBytes(page->url, head.url);
  page->status = head.status;
  if (head.status == 200) {
    page->body = std::move(unpacked);
    DecodedPage decoded = DecodePage(page->body, head.contentType, env());
    page->text = std::move(decoded.text);
    page->encoding = std::move(decoded.encoding);
  }
  const Text baseHref = BaseHref(page->text);
  page->base = baseHref.empty() ? page->url : ResolveLink(page->url, u"\\" + baseHref);
  return {std::move(page), std::nullopt};
}

TVelmoraPlugin::Page TVelmoraPlugin::GetPage(const Text& PageUrl) { return PageOnly(Fetch(PageUrl), PageUrl); }

TVelmoraPlugin::Page TVelmoraPlugin::PageOnly(Fetched fetched, const Text& url) {
  if (fetched.file) {
    throw Error(ErrorKind::HttpStatus,
                u"The address " + url + u" answers with a file, not a page: copy it to get the file.");
  }
  return std::move(fetched.page);
}

Text TVelmoraPlugin::GetBinaryFile(const Text& FileUrl, const DownloadTarget& target) {
  // The body goes to a temporary file first: it gets its name only once the
  // whole body has arrived, and a failure or a cancel leaves every file as
  // it was.
  Text written = target.path;
  Text shown = written.empty() ? target.folder + target.hostName : written;
  TransferProgress progress([&](int32_t percent) { return ReportProgress(FileUrl, shown, percent); });
  const auto create = [&](const Text& path) -> std::unique_ptr<WritableFile> {
    RefusePluginsOwnFile(FileUrl, path);
    return path == target.agreedPath ? env().CreateFileReplacing(path) : env().CreateNewFile(path);
  };
  const auto newFile = [&](const HttpHead* answer) -> std::unique_ptr<WritableFile> {
    if (!target.path.empty()) return create(written);
    if (answer == nullptr) return nullptr;  // the answer may name it
    // The head says what it is; without a type, the link's extension.
    const auto headKind = AnswerKindFromHead(answer->status, answer->contentType, answer->contentDisposition);
    const AnswerKind kind =
        headKind.value_or(IsPageURL(FileUrl, options_.links) ? AnswerKind::kPage : AnswerKind::kFile);
    // A page now, whatever the address answered before.
    if (headKind == AnswerKind::kPage) fileAnswers_.Forget(FileUrl);
    Text name = target.hostName;
    if (kind != AnswerKind::kPage) {
      // A file may name itself; a page is saved under the host's name.
      const Text answered = AnsweringAddress(FileUrl, HttpCli->RequestBytes(FileUrl), answer->url);
      if (auto given = NameTheAnswerGives(*answer, FileUrl, answered)) name = std::move(*given);
      fileAnswers_.Remember(FileUrl, FileAnswer{name});
    }
    written = target.folder + name;
    shown = written;
    return create(written);
  };
  ResumingDownload download(*HttpCli, FileUrl, newFile, progress);
  const HttpHead head = download.Run();
  progress.Finished();
  WritableFile& file = download.File();
  if (const auto date = FileDateOf(head, target.listedTime)) file.SetModifiedTime(*date);
  if (written == target.agreedPath) {
    file.Commit();
  } else {
    // A file that appeared meanwhile under this name is kept: the next free
    // numbered name is taken instead.
    written = CommitUnderFreeName(file, written, options_.host.folderSeparators);
  }
  env().MarkAsDownloaded(written, FileUrl);
  return written;
}

void TVelmoraPlugin::Download(const Text& url) {
  // The address typed at [Connect] that is no page: into the module's own
  // folder, named as its answer names it, then opened, unless the user
  // stopped it. It replaces nothing there.
  DownloadTarget target;
  target.folder = PathExe;
  target.hostName = LocalFileNameForFileURL(url);
  Text written;
  try {
    written = GetBinaryFile(url, target);
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::Cancelled) return;  // the user's own choice: nothing to open or show
    throw;
  }
  env().OpenWithShell(written);
}

void TVelmoraPlugin::RefusePluginsOwnFile(const Text& what, const Text& path) const {
  const size_t separator = path.find_last_of(options_.host.folderSeparators);
  const Text folder = separator == Text::npos ? Text() : path.substr(0, separator + 1);
  const Text name = separator == Text::npos ? path : path.substr(separator + 1);
  if (FolderKey(folder) == FolderKey(PathExe) && IsPluginsOwnFile(name, GetDLLPathName())) {
    throw Error(ErrorKind::Other, u"The download of " + what + u" is named \"" + name +
                                      u"\", a file of the plugin itself; it is not written.");
  }
}

}  // namespace velmora
