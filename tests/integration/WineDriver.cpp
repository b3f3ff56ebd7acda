// The scenario table's driver for Windows: the real module in a fresh
// folder, loaded by our host harness (under Wine in the test run).
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "ScenarioRunner.h"
#include "PluginFixture.h"
#include "WfxHost.h"
#include "WideText.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using harness::WfxHost;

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
  U16 HostPath(const fs::path& path) const override { return ToU16(path.wstring()); }
  U16 CopyTarget(const fs::path& folder, const U16& name) const override {
    return HostPath(folder) + u"\\" + name;
  }
  U16 SavePageEntry() const override { return u"..."; }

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

}  // namespace

std::unique_ptr<PluginDriver> MakeDriver() { return std::make_unique<WineDriver>(); }

}  // namespace velmora::scenarios
