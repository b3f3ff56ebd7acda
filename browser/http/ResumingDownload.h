// One download into a file being written. A body that the network cuts off
// (a reset, fewer bytes than announced, a stall) is asked for again from
// where it stopped, a few times, with a Range request that only holds while
// the file is unchanged; a server that answers with the whole body starts the
// file again. Only a whole body is ever handed on for committing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "browser/http/HttpClient.h"
#include "browser/http/TransferProgress.h"
#include "frame/Env.h"

namespace velmora {

class ResumingDownload {
 public:
  static constexpr int kMostResumes = 3;

  // `newFile` creates the file to write (again, when the body restarts).
  ResumingDownload(HttpClient& client, const Text& url,
                   std::function<std::unique_ptr<WritableFile>()> newFile, TransferProgress& progress);
  ~ResumingDownload();
  ResumingDownload(const ResumingDownload&) = delete;
  ResumingDownload& operator=(const ResumingDownload&) = delete;

  // Creates the file, then transfers the body. Returns the head of the
  // response that completed it. Throws Error when the server answers with
  // an error status (kind HttpStatus), the body cannot be completed or the
  // user stops it (kind Cancelled); the file is then abandoned.
  HttpHead Run();
  // Moves the complete file over its target.
  void Commit();

 private:
  class Sink;
  HttpRequestHeaders ResumeHeaders() const;
  BodySink* Accept(const HttpHead& head, bool askedRange);
  void Append(const char* data, size_t size);
  void CheckFinalHead(const HttpHead& head, bool askedRange) const;

  HttpClient& client_;
  const Text& url_;
  std::function<std::unique_ptr<WritableFile>()> newFile_;
  TransferProgress& progress_;
  std::unique_ptr<WritableFile> file_;
  std::unique_ptr<Sink> sink_;
  int64_t received_ = 0;
  int64_t total_ = -1;
  Text validator_;          // what If-Range names: a strong ETag or a date
  bool fileUsed_ = false;   // a body has been written into file_
  bool bodyStarted_ = false;  // this try's body goes to the file
};

// The first byte position of a Content-Range value "bytes N-M/L" (or
// "bytes N-M/*"), and its complete length L (-1 for "*"); false when the
// value is not of that form.
bool ParseContentRange(const Text& value, int64_t& first, int64_t& completeLength);

}  // namespace velmora
