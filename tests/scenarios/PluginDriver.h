// What a behaviour scenario needs from a host: load the module from a fresh
// folder of its own, call its exports as a file manager does, answer its
// questions and record its callbacks. One scenario table runs through two
// drivers: the Windows harness under Wine and the native Linux host, so the
// two platforms cannot drift apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::scenarios {

using U16 = std::u16string;

struct Entry {
  U16 name;
  uint64_t size = 0;
  uint64_t created = 0, accessed = 0, written = 0;
  uint32_t attributes = 0;
};

struct Listing {
  bool valid = false;  // FsFindFirstW gave a handle
  std::vector<Entry> entries;
  std::vector<U16> Names() const;
  const Entry* Find(const U16& name) const;
};

struct Exec {
  int result = 0;
  U16 buffer;               // the remote-name buffer afterwards
  bool guardIntact = true;  // nothing written past its 260 units
};

struct Request {
  int type = 0;
  U16 title, text, prefill;
  int maxLen = 0;
};

struct Progress {
  U16 source, target;
  int percent = 0;
};

struct ShellOpen {
  U16 verb, file;
};

// What the host process holds: live heap (or private) bytes and open
// handles (file descriptors on Linux).
struct HostCounts {
  uint64_t memoryBytes = 0;
  uint64_t handles = 0;
};

class PluginDriver {
 public:
  virtual ~PluginDriver() = default;

  // The module's own folder: settings and language files live there.
  virtual std::filesystem::path ModuleDir() const = 0;
  // A scratch folder for copies.
  virtual std::filesystem::path ScratchDir() const = 0;
  // Whether the module carries icons for this host's platform.
  virtual bool HasIcons() const = 0;
  // Whether the module's transport speaks HTTP/2 here: libcurl does; Wine's
  // WinHTTP does not, and then the TLS listeners that offer HTTP/2 speak
  // HTTP/1.1 to it.
  virtual bool SpeaksHttp2() const = 0;
  // A local path as the plugin is handed it by the host.
  virtual U16 HostPath(const std::filesystem::path& path) const = 0;
  // The target the host proposes when the entry `name` (as listed) is
  // copied into `folder`: the folder and the name as the host shows it.
  virtual U16 CopyTarget(const std::filesystem::path& folder, const U16& name) const = 0;
  // The page folder's entry that saves the page.
  virtual U16 SavePageEntry() const = 0;

  // The proxy the system names from the next load on, "host:port" (empty:
  // none, as the runner set it): the proxy variables on Linux, the user's
  // Internet settings on Windows.
  virtual void UseProxy(const std::string& hostPort) = 0;

  // Loads the module and calls FsInitW; false when the load failed.
  virtual bool Load() = 0;
  virtual void Unload() = 0;

  virtual Listing List(const U16& path) = 0;
  virtual Exec Execute(const U16& remoteName, const U16& verb = u"open") = 0;
  // `copyFlags` as the host passes them: 1 (overwrite) once the user
  // agreed to replace an existing file.
  virtual int GetFile(const U16& remoteName, const U16& localName, int copyFlags = 0) = 0;
  virtual bool Delete(const U16& remoteName) = 0;
  // The icon answer; `written` tells whether the handle was stored.
  virtual int Icon(const U16& remoteName, bool& written) = 0;
  virtual void StatusInfo(const U16& remoteDir, int startEnd, int operation) = 0;

  // Answers for the next questions, in order; unscripted questions are
  // cancelled and messages confirmed.
  virtual void Answer(bool confirm, std::optional<U16> text) = 0;
  // What the progress callback answers from now on.
  virtual void SetProgressAnswer(int answer) = 0;
  // Runs `action` from inside the next progress callback, on the calling
  // thread, as a host that handles the user's clicks there does; the
  // callback answers as set above once the action has run.
  virtual void DuringNextProgress(std::function<void()> action) = 0;

  virtual std::vector<Request> Requests() const = 0;
  virtual std::vector<Progress> Progresses() const = 0;
  virtual std::vector<ShellOpen> ShellOpens() const = 0;
  virtual void ClearRecords() = 0;
  virtual HostCounts Counts() const = 0;
};

// The local test server, from VELMORA_TEST_HTTP_PORT and friends.
struct TestServer {
  int http = 0, https = 0, httpsUntrusted = 0;
  // TLS listeners offering HTTP/2 by ALPN: plain, one stream at a time, and
  // GOAWAY after every third request of a connection.
  int h2 = 0, h2OneStream = 0, h2Goaway = 0;
  std::filesystem::path requestLog{};  // one request line ("GET /site/a.htm") a line
  bool Available() const { return http != 0; }
  // How often the server has received `requestLine` so far; nullopt when
  // the server keeps no log.
  std::optional<size_t> Received(const std::string& requestLine) const;
  // How many request lines so far begin with `prefix`; nullopt likewise.
  std::optional<size_t> ReceivedStartingWith(const std::string& prefix) const;
  // Opens the server's gate `gate` (/gate-open/) by a request of this
  // process's own, never through the module under test, so that a module
  // that waited for a held transfer fails instead of deadlocking.
  bool OpenGate(const std::string& gate) const;
  // Where the server's /big-head/, /overrun/, /drip/ or /slow-page/ answer of `key` stands
  // ("gone 6291456": the client hung up after that many body bytes went
  // out), asked by this process; empty when the server did not answer.
  std::string AnswerEnd(const std::string& key) const;
  U16 Http(const std::string& path) const;
  U16 Https(const std::string& path) const;
  U16 HttpsUntrusted(const std::string& path) const;
  // `path` on the TLS listener of `port` (one of the h2 ports above).
  U16 OnTls(int port, const std::string& path) const;
  static TestServer FromEnvironment();
};

// A GET of `path` from the test server's plain listener on `port`, by this
// process itself: the body of an answer of 200, else nothing. Each host's
// runner defines it with its system's sockets.
std::optional<std::string> GetFromTestServer(int port, const std::string& path);
// The body of a whole HTTP/1.x answer of 200 (`answer` as read up to the
// end of the connection); nothing for any other answer.
std::optional<std::string> BodyOf200(const std::string& answer);

U16 U(const std::string& ascii);
std::string Utf8(const U16& text);

}  // namespace velmora::scenarios
