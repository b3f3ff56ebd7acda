// The scenario table's driver for Linux: the native module in a fresh
// folder, loaded with dlopen and called as the Linux file manager calls it
// ('/' between the parts of remote paths, '\' inside them). The shell
// hand-off is observed through a stand-in xdg-open early on PATH that only
// records what it was asked to open. The module starts the opener through
// an intermediate that ends at once; this process is made the subreaper of
// its descendants, so the orphaned opener becomes its child, and waiting
// for every child tells when each opener has left its record (or that none
// was started) without waiting for a time.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "ScenarioRunner.h"
#include "frame/WfxTypes.h"
#include "tests/support/CallbackRecorder.h"
#include "tests/support/HostPasswordStore.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of live heap bytes (its allocator keeps freed
// blocks in quarantine, so the resident size says little).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using testing_support::CallbackRecorder;
using testing_support::HostPasswordStore;
using wfx::WChar;

// The Linux host separates remote path parts with '/'; the scenarios write
// them the Windows way. The two trade places, both ways.
U16 Swapped(U16 text) {
  for (char16_t& c : text) c = c == u'/' ? u'\\' : (c == u'\\' ? u'/' : c);
  return text;
}

struct Exports {
  using Init = int32_t (*)(int32_t, wfx::ProgressProc, wfx::LogProc, wfx::RequestProc);
  using FindFirst = void* (*)(const WChar*, wfx::FindDataW*);
  using FindNext = int32_t (*)(void*, wfx::FindDataW*);
  using FindClose = int32_t (*)(void*);
  using Execute = int32_t (*)(void*, WChar*, const WChar*);
  using GetFile = int32_t (*)(const WChar*, WChar*, int32_t, void*);
  using Delete = int32_t (*)(const WChar*);
  using Icon = int32_t (*)(const WChar*, int32_t, void**);
  using Status = void (*)(const WChar*, int32_t, int32_t);
  Init init;
  FindFirst findFirst;
  FindNext findNext;
  FindClose findClose;
  Execute execute;
  GetFile getFile;
  Delete remove;
  Icon icon;
  Status status;
};

// An opener records one line and ends; one still running after this long
// is stuck, and the scenario fails rather than waits.
constexpr std::chrono::seconds kOpenerLimit{60};

// Waits for every child of this process: the openers the module started.
// Returns at once when there is none; fails the running test when one is
// still running after kOpenerLimit.
void WaitForOpeners() {
  const auto until = std::chrono::steady_clock::now() + kOpenerLimit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended > 0 || (ended < 0 && errno == EINTR)) continue;
    if (ended < 0) return;  // ECHILD: none left
    if (std::chrono::steady_clock::now() >= until) {
      ADD_FAILURE() << "an opener is still running after " << kOpenerLimit.count() << " s";
      return;
    }
    // A child is running: look again soon (SIGCHLD may belong to the module).
    ::usleep(2000);
  }
}

// A socket that closes with its scope.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> GetFromTestServer(int port, const std::string& path) {
  Socket s;
  if (s.fd() < 0) return std::nullopt;
  // No answer of the local server takes this long; a stuck one fails.
  const timeval limit{30, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(s.fd(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(s.fd(), buffer, sizeof buffer, 0)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    answer.append(buffer, static_cast<size_t>(got));
  }
  return BodyOf200(answer);
}

namespace {

class NativeDriver : public PluginDriver {
 public:
  NativeDriver() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("cannot collect the openers");
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("velmora-sc-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_ / "module");
    fs::create_directories(root_ / "out");
    fs::create_directories(root_ / "bin");
    fs::copy_file(VELMORA_TEST_MODULE, root_ / "module" / "velmora.wfx");
    const fs::path opener = root_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root_ / "shell.log").string()
                          << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    setenv("PATH", ((root_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
  }
  ~NativeDriver() override {
    Unload();
    WaitForOpeners();
    std::error_code ignored;
    fs::permissions(root_, fs::perms::all, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path ModuleDir() const override { return root_ / "module"; }
  fs::path ScratchDir() const override { return root_ / "out"; }
  bool HasIcons() const override { return false; }
  bool SpeaksHttp2() const override { return true; }
  U16 HostPath(const fs::path& path) const override { return path.u16string(); }
  U16 CopyTarget(const fs::path& folder, const U16& name) const override {
    return folder.u16string() + u"/" + Swapped(name);
  }
  U16 SavePageEntry() const override { return u"[Save page]"; }

  void UseProxy(const std::string& hostPort) override {
    // The runner's own values come back with an empty proxy.
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "NO_PROXY"}) {
      if (!runnerProxy_.count(name)) {
        const char* value = std::getenv(name);
        runnerProxy_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      }
      const std::optional<std::string>& kept = runnerProxy_[name];
      const bool proxyName = name[0] == 'h';
      if (hostPort.empty()) {
        kept ? setenv(name, kept->c_str(), 1) : unsetenv(name);
      } else {
        setenv(name, proxyName ? ("http://" + hostPort).c_str() : "", 1);
      }
    }
  }

  bool Load() override {
    Unload();
    handle_ = dlopen((ModuleDir() / "velmora.wfx").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return false;
    KeepLibrariesLoaded(handle_);
    api_.init = Symbol<Exports::Init>("FsInitW");
    api_.findFirst = Symbol<Exports::FindFirst>("FsFindFirstW");
    api_.findNext = Symbol<Exports::FindNext>("FsFindNextW");
    api_.findClose = Symbol<Exports::FindClose>("FsFindClose");
    api_.execute = Symbol<Exports::Execute>("FsExecuteFileW");
    api_.getFile = Symbol<Exports::GetFile>("FsGetFileW");
    api_.remove = Symbol<Exports::Delete>("FsDeleteFileW");
    api_.icon = Symbol<Exports::Icon>("FsExtractCustomIconW");
    api_.status = Symbol<Exports::Status>("FsStatusInfoW");
    callbacks_ = std::make_unique<CallbackRecorder>();
    if (api_.init(1, callbacks_->Progress(), callbacks_->Log(), callbacks_->Request()) != 0) return false;
    // The host's password store comes after FsInitW, as the file managers hand it over.
    using SetCrypt = void (*)(wfx::CryptProc, int32_t, int32_t);
    if (auto* setCrypt = reinterpret_cast<SetCrypt>(dlsym(handle_, "FsSetCryptCallbackW"))) {
      setCrypt(HostPasswordStore::Proc(), 1, wfx::FS_CRYPTOPT_MASTERPASS_SET);
    }
    return true;
  }
  void Unload() override {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }

  Listing List(const U16& path) override {
    Listing listing;
    wfx::FindDataW record{};
    const U16 hostPath = Swapped(path);
    void* find = api_.findFirst(hostPath.c_str(), &record);
    listing.valid = find != reinterpret_cast<void*>(~uintptr_t{0});
    if (!listing.valid) return listing;
    do {
      listing.entries.push_back(EntryOf(record));
      record = {};
    } while (api_.findNext(find, &record));
    api_.findClose(find);
    return listing;
  }
  Exec Execute(const U16& remoteName, const U16& verb) override {
    std::vector<WChar> buffer(wfx::kMaxPath + kGuard, kGuardUnit);
    const U16 host = Swapped(remoteName.substr(0, std::min(remoteName.size(), wfx::kMaxPath - 1)));
    std::copy(host.begin(), host.end(), buffer.begin());
    buffer[host.size()] = 0;
    std::fill(buffer.begin() + host.size() + 1, buffer.begin() + wfx::kMaxPath, 0);
    Exec result;
    result.result = api_.execute(nullptr, buffer.data(), verb.c_str());
    result.buffer = Swapped(U16(buffer.data()));
    result.guardIntact = std::all_of(buffer.begin() + wfx::kMaxPath, buffer.end(),
                                     [](WChar c) { return c == kGuardUnit; }) &&
                         result.buffer.size() < wfx::kMaxPath;
    return result;
  }
  int GetFile(const U16& remote, const U16& local, int copyFlags) override {
    U16 localCopy = local;
    unsigned char info[64] = {};
    return api_.getFile(Swapped(remote).c_str(), localCopy.data(), copyFlags, info);
  }
  bool Delete(const U16& remote) override { return api_.remove(Swapped(remote).c_str()) != 0; }
  int Icon(const U16& remote, bool& written) override {
    void* const marker = reinterpret_cast<void*>(uintptr_t{0x5EED});
    void* icon = marker;
    const int result = api_.icon(Swapped(remote).c_str(), 0, &icon);
    written = icon != marker;
    return result;
  }
  void StatusInfo(const U16& dir, int startEnd, int operation) override {
    api_.status(Swapped(dir).c_str(), startEnd, operation);
  }
  void Answer(bool confirm, std::optional<U16> text) override { callbacks_->QueueAnswer({confirm, std::move(text)}); }
  void SetProgressAnswer(int answer) override { callbacks_->SetProgressAnswer(answer); }
  void DuringNextProgress(std::function<void()> action) override { callbacks_->DuringNextProgress(std::move(action)); }
  std::vector<Request> Requests() const override {
    std::vector<Request> out;
    for (const auto& r : callbacks_->Requests()) out.push_back({r.type, r.title, r.text, r.prefill, r.maxLen});
    return out;
  }
  std::vector<Progress> Progresses() const override {
    std::vector<Progress> out;
    for (const auto& p : callbacks_->ProgressCalls()) out.push_back({p.source, p.target, p.percent});
    return out;
  }

  std::vector<ShellOpen> ShellOpens() const override {
    // The module does not wait for the opener; this process does.
    WaitForOpeners();
    std::vector<ShellOpen> opens;
    std::ifstream log(root_ / "shell.log");
    for (std::string line; std::getline(log, line);) opens.push_back({u"Open", fs::path(line).u16string()});
    return opens;
  }
  HostCounts Counts() const override {
    HostCounts counts;
#if defined(__SANITIZE_ADDRESS__)
    counts.memoryBytes = __sanitizer_get_current_allocated_bytes();
#else
    counts.memoryBytes = mallinfo2().uordblks;
#endif
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++counts.handles;
    return counts;
  }
  void ClearRecords() override {
    callbacks_->Clear();
    WaitForOpeners();  // an opener still running would write into the new record
    std::ofstream(root_ / "shell.log", std::ios::trunc);
  }

 private:
  static constexpr size_t kGuard = 16;
  static constexpr WChar kGuardUnit = 0xBEEF;

  // A file manager keeps the libraries it shares with its plugins (libcurl,
  // ICU, the TLS library) for its whole life; so does this host. Otherwise
  // their global state would go with every unloaded copy of the module.
  static void KeepLibrariesLoaded(void* module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return;
    for (link_map* object = map ? map->l_next : nullptr; object; object = object->l_next) {
      if (object->l_name && *object->l_name) dlopen(object->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  }

  template <typename F>
  F Symbol(const char* name) {
    void* address = dlsym(handle_, name);
    if (!address) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<F>(address);
  }

  static Entry EntryOf(const wfx::FindDataW& r) {
    const auto join = [](const wfx::FileTime& t) {
      return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    size_t length = 0;
    while (length < wfx::kMaxPath && r.cFileName[length] != 0) ++length;
    return {Swapped(U16(r.cFileName, length)), (uint64_t{r.nFileSizeHigh} << 32) | r.nFileSizeLow,
            join(r.ftCreationTime), join(r.ftLastAccessTime), join(r.ftLastWriteTime),
            r.dwFileAttributes};
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> runnerProxy_;
  // Made anew at each load; the callbacks of the loaded module report to it.
  std::unique_ptr<CallbackRecorder> callbacks_ = std::make_unique<CallbackRecorder>();
  void* handle_ = nullptr;
  Exports api_{};
};

}  // namespace

std::unique_ptr<PluginDriver> MakeDriver() { return std::make_unique<NativeDriver>(); }

}  // namespace velmora::scenarios
