// One download into a file being written. A body that the network cuts off
// (a reset, fewer bytes than announced, a chunked body without its last
// chunk, a stall) is asked for again from where it stopped, a few times,
// with a Range request that only holds while the file is unchanged; a server
// that answers with the whole body starts the file again. A body that began
// without a length takes it from the first resumed part. Only a body shown
// to be whole is ever handed on for committing: its length reached, its end
// vouched for by the transport, or (where only the closing connection marked
// its end) confirmed by the server when it can say, taken as it is when it
// cannot (no validator).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "browser/http/HttpClient.h"
#include "browser/http/TransferProgress.h"
#include "frame/Error.h"
#include "frame/Env.h"

namespace velmora {

class ResumingDownload {
 public:
  static constexpr int kMostResumes = 3;

  // Creates the file to write (again, when the body restarts). It is first
  // called before any request with no answer: a null file then means the
  // answer names the file, and it is called again with the head of the
  // first answer whose body goes into it.
  using NewFile = std::function<std::unique_ptr<WritableFile>(const HttpHead* answer)>;

  ResumingDownload(HttpClient& client, const Text& url, NewFile newFile, TransferProgress& progress);
  ~ResumingDownload();
  ResumingDownload(const ResumingDownload&) = delete;
  ResumingDownload& operator=(const ResumingDownload&) = delete;

  // Creates the file, then transfers the body. Returns the head of the
  // response that completed it. Throws Error when the server answers with
  // an error status (kind HttpStatus), the body cannot be completed or the
  // user stops it (kind Cancelled); the file is then abandoned.
  HttpHead Run();
  // The complete file, once Run has returned: to be dated and committed.
  WritableFile& File() { return *file_; }
  // Moves the complete file over its target.
  void Commit();

 private:
  class Sink;
  HttpRequestHeaders ResumeHeaders() const;
  HttpRequestHeaders RangeHeaders() const;
  Error Unconfirmed() const;
  BodySink* Accept(const HttpHead& head, bool askedRange, bool probing);
  void Append(const char* data, size_t size);
  void Waiting();
  void CheckFinalHead(const HttpHead& head, bool askedRange) const;

  HttpClient& client_;
  const Text& url_;
  NewFile newFile_;
  TransferProgress& progress_;
  std::unique_ptr<WritableFile> file_;
  std::unique_ptr<Sink> sink_;
  int64_t received_ = 0;
  int64_t total_ = -1;
  Text validator_;          // what If-Range names: a strong ETag or a date
  bool fileUsed_ = false;   // a body has been written into file_
  bool bodyStarted_ = false;  // this try's body goes to the file
  bool needsProbe_ = false;   // the next request asks whether more follows
  bool confirmed_ = false;    // the server said the body is whole
};

// The first byte position of a Content-Range value "bytes N-M/L" (or
// "bytes N-M/*"), and its complete length L (-1 for "*"); false when the
// value is not of that form.
bool ParseContentRange(const Text& value, int64_t& first, int64_t& completeLength);
// The complete length of an unsatisfied range's "bytes */L"; false for any
// other form.
bool ParseUnsatisfiedRange(const Text& value, int64_t& completeLength);

}  // namespace velmora
