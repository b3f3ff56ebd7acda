// The scenario table's driver for Windows: the real module in a fresh
// folder, loaded by our host harness (under Wine in the test run).
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "ScenarioRunner.h"
#include "PluginFixture.h"
#include "WfxHost.h"
#include "WideText.h"
#include "platform/windows/WinHandles.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using harness::WfxHost;
using velmora::InternetHandle;

using harness::ToU16;
using harness::ToWide;

class WineDriver : public PluginDriver {
 public:
  WineDriver() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = fs::path(temp) / ("velmora-sc-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_ / "module");
    fs::create_directories(root_ / "out");
    fs::copy_file(fs::path(integration::ModuleUnderTest()), root_ / "module" / integration::ModuleFileName());
  }
  ~WineDriver() override {
    host_.reset();
    std::error_code ignored;
    fs::permissions(root_, fs::perms::all, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path ModuleDir() const override { return root_ / "module"; }
  fs::path ScratchDir() const override { return root_ / "out"; }
  bool HasIcons() const override { return true; }
  // Windows 10 1607 and later take HTTP/2; Wine's WinHTTP refuses the option.
  bool SpeaksHttp2() const override {
    const InternetHandle session(
        WinHttpOpen(L"velmora-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    return WinHttpSetOption(session.Get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols) != FALSE;
  }
  U16 HostPath(const fs::path& path) const override { return ToU16(path.wstring()); }
  U16 CopyTarget(const fs::path& folder, const U16& name) const override {
    return HostPath(folder) + u"\\" + name;
  }
  U16 SavePageEntry() const override { return u"..."; }

  void UseProxy(const std::string& hostPort) override {
    // The user's Internet settings, as the system's proxy dialog keeps them.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
    const DWORD enable = hostPort.empty() ? 0 : 1;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
    if (hostPort.empty()) {
      RegDeleteValueW(key, L"ProxyServer");
    } else {
      const std::wstring server(hostPort.begin(), hostPort.end());
      RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                     static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }

  bool Load() override {
    host_ = std::make_unique<WfxHost>((ModuleDir() / integration::ModuleFileName()).wstring());
    if (!host_->Loaded()) {
      host_.reset();
      return false;
    }
    harness::ShellHook::Clear();
    return host_->Init() == 0;
  }
  void Unload() override { host_.reset(); }

  Listing List(const U16& path) override {
    const harness::Listing raw = host_->ListFolder(ToWide(path), 1000000);
    Listing listing;
    listing.valid = raw.Valid();
    for (const harness::FindRecord& r : raw.entries) {
      listing.entries.push_back({ToU16(r.name), r.size, r.created, r.accessed, r.written, r.attributes});
    }
    return listing;
  }
  Exec Execute(const U16& remoteName, const U16& verb) override {
    const harness::ExecResult raw = host_->Execute(ToWide(remoteName), ToWide(verb));
    return {raw.result, ToU16(raw.buffer), raw.guardIntact && raw.terminated};
  }
  int GetFile(const U16& remote, const U16& local, int copyFlags) override {
    return host_->GetFile(ToWide(remote), ToWide(local), copyFlags);
  }
  bool Delete(const U16& remote) override { return host_->Delete(ToWide(remote)) != 0; }
  int Icon(const U16& remote, bool& written) override {
    const harness::IconResult raw = host_->Icon(ToWide(remote));
    written = raw.handleWritten;
    return raw.result;
  }
  void StatusInfo(const U16& dir, int startEnd, int operation) override {
    host_->StatusInfo(ToWide(dir), startEnd, operation);
  }
  void Answer(bool confirm, std::optional<U16> text) override {
    host_->Callbacks().QueueAnswer({confirm, std::move(text)});
  }
  void SetProgressAnswer(int answer) override { host_->Callbacks().SetProgressAnswer(answer); }
  void DuringNextProgress(std::function<void()> action) override {
    host_->Callbacks().DuringNextProgress(std::move(action));
  }

  std::vector<Request> Requests() const override {
    std::vector<Request> out;
    for (const auto& r : host_->Callbacks().Requests()) {
      out.push_back({r.type, r.title, r.text, r.prefill, r.maxLen});
    }
    return out;
  }
  std::vector<Progress> Progresses() const override {
    std::vector<Progress> out;
    for (const auto& p : host_->Callbacks().ProgressCalls()) {
      out.push_back({p.source, p.target, p.percent});
    }
    return out;
  }
  std::vector<ShellOpen> ShellOpens() const override {
    std::vector<ShellOpen> out;
    for (const auto& call : harness::ShellHook::Calls()) out.push_back({ToU16(call.verb), ToU16(call.file)});
    return out;
  }
  HostCounts Counts() const override {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    // Wine leaves the private count at 0; the committed size stands in.
    return {memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage, handles};
  }
  void ClearRecords() override {
    host_->Callbacks().Clear();
    harness::ShellHook::Clear();
  }

 private:
  fs::path root_;
  std::unique_ptr<WfxHost> host_;
};

// Winsock for this process's own requests, started once.
class Winsock {
 public:
  Winsock() { ready_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~Winsock() {
    if (ready_) WSACleanup();
  }
  bool Ready() const { return ready_; }

 private:
  WSADATA data_{};
  bool ready_ = false;
};

// A socket that closes with its scope.
class Socket {
 public:
  Socket() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

}  // namespace

std::optional<std::string> GetFromTestServer(int port, const std::string& path) {
  static const Winsock winsock;
  if (!winsock.Ready()) return std::nullopt;
  Socket s;
  if (s.get() == INVALID_SOCKET) return std::nullopt;
  // No answer of the local server takes this long; a stuck one fails.
  const DWORD limitMs = 30000;
  setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (send(s.get(), request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    return std::nullopt;
  }
  std::string answer;
  char buffer[4096];
  for (int got; (got = recv(s.get(), buffer, sizeof buffer, 0)) != 0;) {
    if (got < 0) return std::nullopt;
    answer.append(buffer, static_cast<size_t>(got));
  }
  return BodyOf200(answer);
}

std::unique_ptr<PluginDriver> MakeDriver() { return std::make_unique<WineDriver>(); }

}  // namespace velmora::scenarios
