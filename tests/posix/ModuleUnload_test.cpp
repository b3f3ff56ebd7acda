// Nothing of the Linux module runs after the host unloads it. A name
// look-up that hangs outlives the [Connect] that started it; the host then
// unloads the module (dlclose) and lives on. When the look-up returns, its
// thread (curl's resolver) goes back into libcurl, which came into the
// process with the module: the process must live through it.
// This program links no libcurl of its own, so nothing but the module can
// keep libcurl in the process. Its getaddrinfo stands in front of the C
// library's for every caller in the process, the module's libcurl included
// (the program exports it): the look-up of "hang.test" waits until the test
// lets it go, as a resolver that gets no answer does, and the test lets it
// go only once the module is unloaded; no real name service is asked.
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
  bool returned = false;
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
    lookUp.changed.wait_for(lock, kLongestHold, [] { return lookUp.letGo; });
    lookUp.returned = true;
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
  // The module holds the host a moment only and [Connect] enters the page's
  // folder, where the page goes on loading (its listings say so) until its
  // limit ends it; else [Connect] waits for the page's end itself.
  bool pageInBackground;
  int lookUpSeconds;         // the look-up answers this long after [Connect] began, and never
                             // before the module is gone (0: as soon as it is gone)
  int processSeconds;        // the process lives at least this long after the look-up began
};
void PrintTo(const UnloadCase& c, std::ostream* out) { *out << c.name; }

const UnloadCase kCases[] = {
    // The test module with a page limit of 2 s, whose [Connect] waits for
    // the page (the tests' host wait is minutes); the look-up returns right
    // after the unload, when its thread finds the least of what it left.
    {"LookUpReturnsRightAfterTheUnload", VELMORA_TEST_MODULE, "VELMORA_TEST_PAGE_SECONDS", "2", false, 0, 0},
    // What the user saw: the shipped module at its own limits, [Connect]
    // holds the host 2 s and enters the page's folder, the page fails at
    // the stall limit (60 s) and its folder's next listing says so, the
    // host unloads the module, the look-up answers at 80 s, the process
    // lives on to 90 s. Slow on purpose (labelled "slow").
    {"ShippedModuleLookUpOf80Seconds", VELMORA_SHIPPED_MODULE, nullptr, nullptr, true, 80, 90},
};

class ModuleUnloadTest : public ::testing::TestWithParam<UnloadCase> {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(lookUp.mutex);
      lookUp.started = 0;
      lookUp.thread = 0;
      lookUp.letGo = false;
      lookUp.returned = false;
    }
    root_ = fs::temp_directory_path() / ("velmora-unload-" + std::to_string(getpid()));
    fs::remove_all(root_);
    // A file of each case's own: an unloaded module stays in the process
    // (it keeps itself there), and the same path would open it again.
    fs::create_directories(root_ / GetParam().name);
    fs::copy_file(GetParam().module, ModuleFile());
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

  fs::path ModuleFile() const { return root_ / GetParam().name / "velmora.wfx"; }

  fs::path root_;
};

// The names the module lists in `folder`, through its exports.
std::vector<std::u16string> ListedNames(void* module, const std::u16string& folder) {
  const auto findFirst = reinterpret_cast<void* (*)(const WChar*, wfx::FindDataW*)>(dlsym(module, "FsFindFirstW"));
  const auto findNext = reinterpret_cast<int32_t (*)(void*, wfx::FindDataW*)>(dlsym(module, "FsFindNextW"));
  const auto findClose = reinterpret_cast<int32_t (*)(void*)>(dlsym(module, "FsFindClose"));
  std::vector<std::u16string> names;
  if (findFirst == nullptr || findNext == nullptr || findClose == nullptr) {
    ADD_FAILURE() << "the module lacks its listing exports";
    return names;
  }
  wfx::FindDataW record{};
  void* find = findFirst(folder.c_str(), &record);
  if (find == reinterpret_cast<void*>(~uintptr_t{0})) return names;
  do {
    names.emplace_back(record.cFileName);
    record = {};
  } while (findNext(find, &record));
  findClose(find);
  return names;
}

bool ShowsLoading(const std::vector<std::u16string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::u16string& name) { return name.rfind(u"[Loading", 0) == 0; });
}

// Lists `folder` as a user refreshing it would, until its page is no
// longer loading: false while it still is after `limit`.
bool ListedUntilLoaded(void* module, const std::u16string& folder, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (!ShowsLoading(ListedNames(module, folder))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_P(ModuleUnloadTest, HostLivesOnAfterALookUpOutlivesTheModule) {
  const UnloadCase& c = GetParam();
  LookUpRelease release;
  if (c.limit != nullptr) setenv(c.limit, c.limitValue, 1);
  g_url = kPageOnHangingName;
  g_messages.clear();

  void* module = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto init =
      reinterpret_cast<int32_t (*)(int32_t, wfx::ProgressProc, wfx::LogProc, wfx::RequestProc)>(dlsym(module, "FsInitW"));
  const auto execute = reinterpret_cast<int32_t (*)(void*, WChar*, const WChar*)>(dlsym(module, "FsExecuteFileW"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(execute, nullptr);
  ASSERT_EQ(init(1, OnProgress, OnLog, OnRequest), 0);

  const Clock::time_point begun = Clock::now();
  std::vector<WChar> remote(wfx::kMaxPath, 0);
  const std::u16string connect = u"/[Connect]";
  std::copy(connect.begin(), connect.end(), remote.begin());
  if (c.pageInBackground) {
    // The host enters the page's folder, which lists the page loading
    // until the stall limit ends it.
    ASSERT_EQ(execute(nullptr, remote.data(), u"open"), wfx::FS_EXEC_SYMLINK);
    // The page's folder, as the host names it (`/` and `\` swapped).
    const std::u16string folder(remote.data());
    EXPECT_EQ(folder, u"/http:\\\\hang.test\\index.htm") << Narrow(folder);
    EXPECT_TRUE(g_messages.empty()) << "told before the page had ended: " << Narrow(g_messages[0]);
    ASSERT_TRUE(ListedUntilLoaded(module, folder, std::chrono::seconds(120)))
        << "the page's folder still lists it loading two minutes on";
  } else {
    // The user has been told (below): nothing more for the host to do.
    EXPECT_EQ(execute(nullptr, remote.data(), u"open"), wfx::FS_EXEC_OK);
  }

  pid_t resolver = 0;
  {
    std::lock_guard<std::mutex> lock(lookUp.mutex);
    EXPECT_EQ(lookUp.started, 1);
    EXPECT_FALSE(lookUp.returned) << "the look-up ended before the page's limit did";
    resolver = lookUp.thread;
  }
  // The user is told the name did not resolve, not that a server was slow.
  ASSERT_EQ(g_messages.size(), 1u);
  const std::string message = Narrow(g_messages[0]);
  EXPECT_NE(message.find("Could not resolve host: hang.test"), std::string::npos) << message;
  EXPECT_EQ(message.find("fewer than"), std::string::npos) << message;

  // The host unloads the module while the look-up still runs; the look-up
  // answers only then (at the user's moment, when that is later).
  EXPECT_EQ(dlclose(module), 0) << dlerror();
  std::this_thread::sleep_until(begun + std::chrono::seconds(c.lookUpSeconds));
  LetTheLookUpGo();

  // The look-up's thread comes back into libcurl and ends; the process
  // lives through it (a thread that met unmapped code would have taken
  // the whole process down with SIGSEGV).
  ASSERT_NE(resolver, 0);
  EXPECT_TRUE(ThreadEnds(resolver, std::chrono::seconds(60)))
      << "the look-up's thread has not ended";
  std::this_thread::sleep_until(begun + std::chrono::seconds(c.processSeconds));
  std::cout << "alive " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begun).count()
            << " s after [Connect], the module unloaded\n";
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleUnloadTest, ::testing::ValuesIn(kCases), test::CaseName());

}  // namespace
}  // namespace velmora
