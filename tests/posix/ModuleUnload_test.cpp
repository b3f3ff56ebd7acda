// Nothing of the Linux module runs after the host unloads it. A name
// look-up that hangs outlives the [Connect] that started it; the host then
// unloads the module (dlclose) and lives on. When the look-up returns, its
// thread (curl's resolver) goes back into libcurl, which came into the
// process with the module: the process must live through it.
// This program links no libcurl of its own, so nothing but the module can
// keep libcurl in the process. Its getaddrinfo stands in front of the C
// library's for every caller in the process, the module's libcurl included
// (the program exports it): the look-up of "hang.test" waits until the test
// lets it go, as a resolver that gets no answer does; no real name service
// is asked.
#include <dlfcn.h>
#include <netdb.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/WfxTypes.h"
#include "tests/support/CaseNames.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wfx::WChar;

constexpr const char* kHangingName = "hang.test";
constexpr const char16_t* kPageOnHangingName = u"http://hang.test/index.htm";
// However the test ends, no look-up is held longer than this.
constexpr auto kLongestHold = std::chrono::seconds(150);

// The look-up of kHangingName, as this program's getaddrinfo holds it.
struct LookUp {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  pid_t thread = 0;  // the thread that asked, as the kernel names it
  bool letGo = false;
  Clock::time_point answerAt = Clock::time_point::max();  // lets itself go then
};
LookUp lookUp;

void LetTheLookUpGo() {
  {
    std::lock_guard<std::mutex> lock(lookUp.mutex);
    lookUp.letGo = true;
  }
  lookUp.changed.notify_all();
}

// Lets the held look-up go when the test ends, whichever way it ends.
struct LookUpRelease {
  ~LookUpRelease() { LetTheLookUpGo(); }
};

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, kHangingName) == 0) {
    std::unique_lock<std::mutex> lock(lookUp.mutex);
    ++lookUp.started;
    lookUp.thread = static_cast<pid_t>(syscall(SYS_gettid));
    lookUp.changed.notify_all();
    const Clock::time_point until = std::min(lookUp.answerAt, Clock::now() + kLongestHold);
    lookUp.changed.wait_until(lock, until, [] { return lookUp.letGo; });
    return EAI_AGAIN;
  }
  return real(node, service, hints, result);
}

namespace velmora {
namespace {

std::u16string g_url;
std::vector<std::u16string> g_messages;

int32_t OnProgress(int32_t, const WChar*, const WChar*, int32_t) { return 0; }
void OnLog(int32_t, int32_t, const WChar*) {}
int32_t OnRequest(int32_t, int32_t type, const WChar*, const WChar* text, WChar* buffer, int32_t maxLen) {
  if (type == wfx::RT_MsgOK) {
    g_messages.emplace_back(text != nullptr ? text : u"");
    return 1;
  }
  if (type != wfx::RT_URL || buffer == nullptr || maxLen < 1) return 0;
  const size_t n = std::min(g_url.size(), static_cast<size_t>(maxLen - 1));
  std::copy_n(g_url.begin(), n, buffer);
  buffer[n] = 0;
  return 1;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

struct UnloadCase {
  const char* name;
  const char* module;        // the module file loaded
  const char* limit;         // a variable that shortens a limit, or null
  const char* limitValue;
  int lookUpSeconds;         // 0: the look-up ends as soon as the module is gone
  int processSeconds;        // the process lives at least this long after the look-up began
  // The module's own wait for a page on this host (the shipped 2 s): the
  // page goes on in the background, and its folder tells of the failure.
  bool pageInTheBackground;
};
void PrintTo(const UnloadCase& c, std::ostream* out) { *out << c.name; }

const UnloadCase kCases[] = {
    // The test module with a page limit of 2 s; the look-up returns right
    // after the unload, when its thread finds the least of what it left.
    {"LookUpReturnsRightAfterTheUnload", VELMORA_TEST_MODULE, "VELMORA_TEST_PAGE_SECONDS", "2", 0, 0, false},
    // What the user saw: the shipped module at its own limits. [Connect]
    // hands the host back its window after its short wait, the page goes on
    // in the background until the stall limit (60 s) ends the look-up, and
    // the folder's next listing says so; the look-up answers at 80 s, the
    // process lives on to 90 s. Slow on purpose (labelled "slow").
    {"ShippedModuleLookUpOf80Seconds", VELMORA_SHIPPED_MODULE, nullptr, nullptr, 80, 90, true},
};

class ModuleUnloadTest : public ::testing::TestWithParam<UnloadCase> {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(lookUp.mutex);
      lookUp.started = 0;
      lookUp.thread = 0;
      lookUp.letGo = false;
      lookUp.answerAt = Clock::time_point::max();
    }
    root_ = fs::temp_directory_path() / ("velmora-unload-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "module");
    fs::copy_file(GetParam().module, root_ / "module" / "velmora.wfx");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // True once the thread `tid` of this process has ended, within `limit`.
  static bool ThreadEnds(pid_t tid, std::chrono::seconds limit) {
    const fs::path task = fs::path("/proc/self/task") / std::to_string(tid);
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      std::error_code error;
      if (!fs::exists(task, error) && !error) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  fs::path root_;
};

TEST_P(ModuleUnloadTest, HostLivesOnAfterALookUpOutlivesTheModule) {
  const UnloadCase& c = GetParam();
  LookUpRelease release;
  if (c.limit != nullptr) setenv(c.limit, c.limitValue, 1);
  g_url = kPageOnHangingName;
  g_messages.clear();

  void* module = dlopen((root_ / "module" / "velmora.wfx").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto init =
      reinterpret_cast<int32_t (*)(int32_t, wfx::ProgressProc, wfx::LogProc, wfx::RequestProc)>(dlsym(module, "FsInitW"));
  const auto execute = reinterpret_cast<int32_t (*)(void*, WChar*, const WChar*)>(dlsym(module, "FsExecuteFileW"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(execute, nullptr);
  ASSERT_EQ(init(1, OnProgress, OnLog, OnRequest), 0);

  const Clock::time_point begun = Clock::now();
  if (c.lookUpSeconds > 0) {
    std::lock_guard<std::mutex> lock(lookUp.mutex);
    lookUp.answerAt = begun + std::chrono::seconds(c.lookUpSeconds);
  }
  std::vector<WChar> remote(wfx::kMaxPath, 0);
  const std::u16string connect = u"/[Connect]";
  std::copy(connect.begin(), connect.end(), remote.begin());
  if (c.pageInTheBackground) {
    // The host is sent to the page's folder at once; it lists it until the
    // page's end is told (a bounded wait: the stall limit ends the look-up).
    ASSERT_EQ(execute(nullptr, remote.data(), u"open"), wfx::FS_EXEC_SYMLINK);
    const std::u16string folder(remote.data());
    const auto findFirst = reinterpret_cast<void* (*)(const WChar*, wfx::FindDataW*)>(dlsym(module, "FsFindFirstW"));
    const auto findNext = reinterpret_cast<int32_t (*)(void*, wfx::FindDataW*)>(dlsym(module, "FsFindNextW"));
    const auto findClose = reinterpret_cast<int32_t (*)(void*)>(dlsym(module, "FsFindClose"));
    ASSERT_TRUE(findFirst && findNext && findClose);
    const auto stillLoading = [&] {
      wfx::FindDataW record{};
      void* find = findFirst(folder.c_str(), &record);
      bool loading = false;
      if (find != reinterpret_cast<void*>(~uintptr_t{0})) {
        do {
          loading = loading || std::u16string(record.cFileName).rfind(u"[Loading", 0) == 0;
        } while (findNext(find, &record));
        findClose(find);
      }
      return loading;
    };
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (stillLoading() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else {
    // The user has been told (below): nothing more for the host to do.
    EXPECT_EQ(execute(nullptr, remote.data(), u"open"), wfx::FS_EXEC_OK);
  }

  pid_t resolver = 0;
  {
    std::lock_guard<std::mutex> lock(lookUp.mutex);
    EXPECT_EQ(lookUp.started, 1);
    EXPECT_FALSE(lookUp.letGo) << "the look-up ended before the page's fetch did";
    resolver = lookUp.thread;
  }
  // The user is told the name did not resolve, not that a server was slow.
  ASSERT_EQ(g_messages.size(), 1u);
  const std::string message = Narrow(g_messages[0]);
  EXPECT_NE(message.find("Could not resolve host: hang.test"), std::string::npos) << message;
  EXPECT_EQ(message.find("fewer than"), std::string::npos) << message;

  // The host unloads the module while the look-up still runs.
  EXPECT_EQ(dlclose(module), 0) << dlerror();
  if (c.lookUpSeconds == 0) LetTheLookUpGo();

  // The look-up's thread comes back into libcurl and ends; the process
  // lives through it (a thread that met unmapped code would have taken
  // the whole process down with SIGSEGV).
  ASSERT_NE(resolver, 0);
  EXPECT_TRUE(ThreadEnds(resolver, std::chrono::seconds(c.lookUpSeconds + 60)))
      << "the look-up's thread has not ended";
  std::this_thread::sleep_until(begun + std::chrono::seconds(c.processSeconds));
  std::cout << "alive " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begun).count()
            << " s after [Connect], the module unloaded\n";
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleUnloadTest, ::testing::ValuesIn(kCases), test::CaseName());

}  // namespace
}  // namespace velmora
