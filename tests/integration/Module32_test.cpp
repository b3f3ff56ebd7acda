// What only the 32-bit module can show: the __stdcall convention on both
// sides of the interface, the find record as a 32-bit host lays it out, a
// download past 4 GiB in a process whose size_t has 32 bits, and a page near
// the size limit inside a 2 GiB address space.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PluginFixture.h"
#include "WideText.h"

static_assert(sizeof(void*) == 4, "these cases are for the 32-bit module");

// Calls a function of COUNT pointer-sized arguments as __stdcall and answers
// how far the stack pointer moved across the call: 0 when the callee removed
// its arguments itself, -4 * COUNT when it left them (a __cdecl callee).
extern "C" int velmora_call_stdcall(const void* function, const uintptr_t* args, unsigned count,
                                    uintptr_t* result);
asm(R"(
    .text
    .globl _velmora_call_stdcall
_velmora_call_stdcall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    movl  %esp, %ebx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    movl  20(%ebp), %ecx
    movl  %eax, (%ecx)
    movl  %esp, %eax
    subl  %ebx, %eax
    movl  %ebx, %esp
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

namespace velmora::integration {
namespace {

namespace fs = std::filesystem;

std::wstring HttpUrl(const std::string& path) {
  const char* port = std::getenv("VELMORA_TEST_HTTP_PORT");
  const std::string url = "http://127.0.0.1:" + std::string(port ? port : "0") + path;
  return std::wstring(url.begin(), url.end());
}

// A file of the source tree, through Wine's Z: drive.
fs::path SourceFile(const std::wstring& relative) {
  const std::string root = VELMORA_SOURCE_DIR;
  return fs::path(L"Z:" + std::wstring(root.begin(), root.end())) / relative;
}

// Byte i of the test server's /bytes/<n> answer.
unsigned char PatternByte(uint64_t i) {
  const uint64_t j = i % (uint64_t{1} << 20);
  return static_cast<unsigned char>((j * 7 + (j >> 8)) & 0xFF);
}

size_t WorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize;
}

// The largest working set seen while it lives, sampled on its own thread.
class WorkingSetWatch {
 public:
  WorkingSetWatch() : before_(WorkingSet()), most_(before_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        most_ = std::max<size_t>(most_, WorkingSet());
        Sleep(50);
      }
    });
  }
  ~WorkingSetWatch() { Stop(); }
  size_t Growth() {
    Stop();
    return most_ - std::min(most_.load(), before_);
  }

 private:
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t before_;
  std::atomic<size_t> most_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int __cdecl LeavesItsArguments(int a, int b) { return a + b; }
int __stdcall TakesItsArguments(int a, int b) { return a * b; }

class Module32Test : public PluginTest {};

// The stack check itself tells the two conventions apart.
TEST(StdcallCheck, SeesWhoRemovesTheArguments) {
  const uintptr_t args[] = {6, 7};
  uintptr_t result = 0;
  EXPECT_EQ(velmora_call_stdcall(reinterpret_cast<const void*>(&TakesItsArguments), args, 2, &result), 0);
  EXPECT_EQ(result, 42u);
  EXPECT_EQ(velmora_call_stdcall(reinterpret_cast<const void*>(&LeavesItsArguments), args, 2, &result), -8);
  EXPECT_EQ(result, 13u);
}

TEST_F(Module32Test, FindRecordIsLaidOutAsA32BitHostReadsIt) {
  // The record the host hands in, field by field as Windows defines it for
  // 32-bit programs.
  static_assert(sizeof(WIN32_FIND_DATAW) == 592);
  static_assert(offsetof(WIN32_FIND_DATAW, ftCreationTime) == 4);
  static_assert(offsetof(WIN32_FIND_DATAW, ftLastWriteTime) == 20);
  static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == 28);
  static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeLow) == 32);
  static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
  static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);

  WriteModuleFile("velmora.ini", "GetSizeExtensions=.zip\r\n");
  WfxHost& host = LoadAndInit();
  const std::wstring page = HttpUrl("/site/index.htm");
  host.Callbacks().Confirm(harness::ToU16(page));
  ASSERT_EQ(host.Execute(L"\\[Connect]").result, harness::kExecSymlink);

  // One record in a buffer with guard bytes behind it: the module writes
  // the record and nothing past it.
  constexpr size_t kGuard = 64;
  std::vector<unsigned char> buffer(sizeof(WIN32_FIND_DATAW) + kGuard, 0xCD);
  auto* record = reinterpret_cast<WIN32_FIND_DATAW*>(buffer.data());
  const std::wstring path = L"\\" + page;
  HANDLE handle = host.Api().FsFindFirstW(path.c_str(), record);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  bool sawArchive = false;
  do {
    EXPECT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(), [](unsigned char c) { return c == 0xCD; }))
        << "written past the record";
    const auto* end = std::find(std::begin(record->cFileName), std::end(record->cFileName), L'\0');
    ASSERT_NE(end, std::end(record->cFileName)) << "name without its terminator";
    const std::wstring name(static_cast<const wchar_t*>(record->cFileName), end);
    if (name == L"files/archive.zip") {
      sawArchive = true;
      // The size the server announces, in the two halves the host joins.
      EXPECT_EQ(record->nFileSizeHigh, 0u);
      EXPECT_EQ(record->nFileSizeLow, fs::file_size(SourceFile(L"tests/site/files/archive.zip")));
    }
    EXPECT_NE(record->ftLastWriteTime.dwLowDateTime | record->ftLastWriteTime.dwHighDateTime, 0u) << "name " << name.size();
    std::fill(buffer.begin(), buffer.end(), 0xCD);
  } while (host.Api().FsFindNextW(handle, record));
  host.Api().FsFindClose(handle);
  EXPECT_TRUE(sawArchive);
}

TEST_F(Module32Test, ExportsAndCallbacksKeepTheStdcallStack) {
  WfxHost& host = Load();
  const harness::WfxExports& api = host.Api();
  harness::CallbackRecorder& callbacks = host.Callbacks();
  uintptr_t result = 0;
  auto call = [&](const void* function, std::vector<uintptr_t> args) {
    return velmora_call_stdcall(function, args.data(), static_cast<unsigned>(args.size()), &result);
  };
  auto arg = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };

  // FsInitW takes the host's __stdcall callbacks; the exports below call
  // them (question, progress) in the middle of their work. A callback
  // declared with the wrong convention on the module's side would unbalance
  // the module's stack at once, and show here or crash.
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsInitW),
                 {7, arg(reinterpret_cast<const void*>(callbacks.Progress(0))),
                  arg(reinterpret_cast<const void*>(callbacks.Log(0))),
                  arg(reinterpret_cast<const void*>(callbacks.Request(0)))}), 0);
  EXPECT_EQ(result, 0u);

  char rootName[64] = {};
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsGetDefRootName), {arg(rootName), sizeof rootName}), 0);
  EXPECT_STREQ(rootName, "Velmora");

  const std::wstring page = HttpUrl("/site/index.htm");
  callbacks.Confirm(harness::ToU16(page));
  std::vector<wchar_t> remote(harness::kHostPathUnits, L'\0');
  wcscpy(remote.data(), L"\\[Connect]");
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsExecuteFileW), {0, arg(remote.data()), arg(L"open")}), 0);
  EXPECT_EQ(static_cast<int>(result), harness::kExecSymlink);
  ASSERT_EQ(callbacks.Requests().size(), 1u);
  EXPECT_EQ(callbacks.Requests()[0].pluginNr, 7);

  const std::wstring folder = L"\\" + page;
  WIN32_FIND_DATAW record{};
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsStatusInfoW), {arg(folder.c_str()), 0, 3}), 0);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsFindFirstW), {arg(folder.c_str()), arg(&record)}), 0);
  const auto handle = static_cast<uintptr_t>(result);
  ASSERT_NE(reinterpret_cast<HANDLE>(handle), INVALID_HANDLE_VALUE);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsFindNextW), {handle, arg(&record)}), 0);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsFindClose), {handle}), 0);

  const fs::path out = ModuleDir() / "out";
  fs::create_directories(out);
  const std::wstring source = folder + L"\\files/readme.txt";
  std::wstring target = (out / "readme.txt").wstring();
  target.resize(harness::kHostPathUnits, L'\0');
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsGetFileW), {arg(source.c_str()), arg(target.data()), 0, 0}), 0);
  EXPECT_EQ(result, 0u);
  ASSERT_FALSE(callbacks.ProgressCalls().empty());
  EXPECT_EQ(callbacks.ProgressCalls().back().pluginNr, 7);
  EXPECT_EQ(callbacks.ProgressCalls().back().percent, 100);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsStatusInfoW), {arg(folder.c_str()), 1, 3}), 0);

  HICON icon = nullptr;
  std::wstring connect = L"\\[Connect]";
  connect.resize(harness::kHostPathUnits, L'\0');
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsExtractCustomIconW), {arg(connect.data()), 0, arg(&icon)}), 0);
  if (icon) DestroyIcon(icon);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsDeleteFileW), {arg(L"\\nothing")}), 0);

  // The ANSI stubs take their arguments off the stack too.
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsInit), {1, 0, 0, 0}), 0);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsStatusInfo), {arg("\\"), 0, 0}), 0);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsFindFirst), {arg("\\"), arg(&record)}), 0);
  EXPECT_EQ(call(reinterpret_cast<const void*>(api.FsDeleteFile), {arg("\\x")}), 0);
}

TEST_F(Module32Test, DownloadPast4GiBStreamsToDisk) {
  // Past 4 GiB by an odd amount, so neither 32-bit half of the size is round.
  constexpr uint64_t kSize = (uint64_t{4} << 30) + (uint64_t{3} << 20) + 12345;
  WfxHost& host = LoadAndInit();
  const fs::path out = ModuleDir() / "out";
  fs::create_directories(out);
  const std::wstring name = std::to_wstring(kSize);
  // Without a Content-Length: Wine's WinHTTP reads a sized body only up to
  // 2^31 - 1 bytes (it parses the length as a long); Windows has no such limit.
  const std::wstring remote = L"\\" + HttpUrl("/site/index.htm") + L"\\" +
                              HttpUrl("/bytes/" + std::string(name.begin(), name.end()) + "?unsized");

  WorkingSetWatch watch;
  const DWORD started = GetTickCount();
  host.StatusInfo(L"\\", 0, 3);
  EXPECT_EQ(host.GetFile(remote, (out / "big.bin").wstring()), 0);
  host.StatusInfo(L"\\", 1, 3);
  const DWORD took = GetTickCount() - started;
  const size_t growth = watch.Growth();
  for (const auto& r : host.Callbacks().Requests()) {
    ADD_FAILURE() << "message: " << std::string(r.text.begin(), r.text.end());
  }

  // The one file of the target folder, whatever name the URL gave it.
  fs::path file;
  for (const auto& entry : fs::directory_iterator(out)) {
    EXPECT_TRUE(file.empty()) << "a second file " << entry.path().filename().string();
    file = entry.path();
  }
  std::error_code error;
  EXPECT_EQ(fs::file_size(file, error), kSize) << error.message();
  // Bytes on both sides of the 2 GiB and 4 GiB marks, and the last one.
  {
    std::ifstream in(file, std::ios::binary);
    for (uint64_t at : {uint64_t{0}, (uint64_t{2} << 30) - 1, uint64_t{2} << 30, (uint64_t{4} << 30) - 1,
                        uint64_t{4} << 30, (uint64_t{4} << 30) + 1000003, kSize - 1}) {
      in.seekg(static_cast<std::streamoff>(at));
      char byte = 0;
      ASSERT_TRUE(in.get(byte)) << "no byte at " << at;
      EXPECT_EQ(static_cast<unsigned char>(byte), PatternByte(at)) << "at " << at;
    }
  }
  fs::remove(file, error);

  const auto& progress = host.Callbacks().ProgressCalls();
  ASSERT_FALSE(progress.empty());
  int last = 0;
  for (const auto& p : progress) {
    EXPECT_GE(p.percent, last) << "progress went back";
    EXPECT_LE(p.percent, 100);
    last = p.percent;
  }
  EXPECT_EQ(progress.back().percent, 100);
  EXPECT_LT(growth, size_t{64} << 20) << "the body must stream to disk, not gather in memory";
  std::printf("[ measured ] %.1f GiB in %.1f s (%.0f MB/s), working set grew by %.1f MiB\n",
              static_cast<double>(kSize) / (1 << 30), took / 1000.0, kSize / 1e3 / std::max<DWORD>(took, 1),
              growth / 1048576.0);
}

// A page close to the limit of a page body: its text and links fit in the
// 2 GiB of a 32-bit process, and the page beyond the limit is refused with
// the message that says so, not with an out-of-memory failure.
TEST_F(Module32Test, PageNearTheSizeLimitListsInA32BitAddressSpace) {
  constexpr size_t kMostPageBytes = size_t{128} << 20;  // the 32-bit module's limit
  WfxHost& host = LoadAndInit();
  const std::wstring nearLimit = HttpUrl("/filler/" + std::to_string(kMostPageBytes - (size_t{1} << 20)) + ".htm");
  host.Callbacks().Confirm(harness::ToU16(nearLimit));
  const DWORD started = GetTickCount();
  const harness::ExecResult opened = host.Execute(L"\\[Connect]");
  EXPECT_EQ(opened.result, harness::kExecSymlink);
  for (const auto& r : host.Callbacks().Requests()) {
    if (r.type != harness::kRequestUrl) ADD_FAILURE() << "message: " << std::string(r.text.begin(), r.text.end());
  }
  const harness::Listing listing = host.ListFolder(L"\\" + nearLimit);
  ASSERT_TRUE(listing.Valid());
  const std::vector<std::wstring> names = listing.Names();
  EXPECT_NE(std::find(names.begin(), names.end(), L"first.htm"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), L"second.zip"), names.end());
  std::printf("[ measured ] 127 MiB page fetched and listed in %.1f s\n", (GetTickCount() - started) / 1000.0);

  host.Callbacks().Clear();
  const std::wstring beyond = HttpUrl("/filler/" + std::to_string(kMostPageBytes + 1) + ".htm");
  host.Callbacks().Confirm(harness::ToU16(beyond));
  EXPECT_EQ(host.Execute(L"\\[Connect]").result, harness::kExecOk);
  const auto& requests = host.Callbacks().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].text.find(u"larger than 128 MiB"), std::u16string::npos)
      << std::string(requests[1].text.begin(), requests[1].text.end());
}

}  // namespace
}  // namespace velmora::integration
