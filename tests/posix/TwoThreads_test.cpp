// The Linux module called from two host threads at once, as Double
// Commander does (listings on its main thread, copies on worker threads):
// every call must find the plugin's state whole. Run under AddressSanitizer
// with the rest of the native build.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frame/WfxTypes.h"

namespace {

namespace fs = std::filesystem;
using wfx::WChar;

std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string g_answer;
std::atomic<int> g_messages{0};

int32_t OnProgress(int32_t, const WChar*, const WChar*, int32_t) { return 0; }
void OnLog(int32_t, int32_t, const WChar*) {}
int32_t OnRequest(int32_t, int32_t type, const WChar*, const WChar*, WChar* buffer, int32_t maxLen) {
  if (type == wfx::RT_MsgOK) {
    ++g_messages;
    return 1;
  }
  const size_t n = std::min(g_answer.size(), static_cast<size_t>(maxLen - 1));
  std::copy_n(g_answer.begin(), n, buffer);
  buffer[n] = 0;
  return 1;
}

class TwoThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("VELMORA_TEST_HTTP_PORT");
    if (!port) GTEST_SKIP() << "no test server";
    page_ = "http://127.0.0.1:" + std::string(port) + "/site/index.htm";
    root_ = fs::temp_directory_path() / ("velmora-threads-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "module");
    fs::create_directories(root_ / "out");
    fs::copy_file(VELMORA_TEST_MODULE, root_ / "module" / "velmora.wfx");
    module_ = dlopen((root_ / "module" / "velmora.wfx").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  void TearDown() override {
    // The module stays loaded, as in the file manager: unloading it would
    // take the global state of the libraries it shares (libcurl, TLS) along.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  template <typename F>
  F Export(const char* name) {
    return reinterpret_cast<F>(dlsym(module_, name));
  }

  std::string page_;
  fs::path root_;
  void* module_ = nullptr;
};

TEST_F(TwoThreadsTest, ListingsAndCopiesAtOnce) {
  const auto init = Export<int32_t (*)(int32_t, wfx::ProgressProc, wfx::LogProc, wfx::RequestProc)>("FsInitW");
  const auto findFirst = Export<void* (*)(const WChar*, wfx::FindDataW*)>("FsFindFirstW");
  const auto findNext = Export<int32_t (*)(void*, wfx::FindDataW*)>("FsFindNextW");
  const auto findClose = Export<int32_t (*)(void*)>("FsFindClose");
  const auto execute = Export<int32_t (*)(void*, WChar*, const WChar*)>("FsExecuteFileW");
  const auto getFile = Export<int32_t (*)(const WChar*, WChar*, int32_t, void*)>("FsGetFileW");
  const auto status = Export<void (*)(const WChar*, int32_t, int32_t)>("FsStatusInfoW");
  const auto icon = Export<int32_t (*)(const WChar*, int32_t, void**)>("FsExtractCustomIconW");
  ASSERT_TRUE(init && findFirst && findNext && findClose && execute && getFile && status && icon);
  ASSERT_EQ(init(1, OnProgress, OnLog, OnRequest), 0);

  // Into the page, as the host does it ("/" between parts, "\" inside).
  g_answer = U(page_);
  std::vector<WChar> buffer(wfx::kMaxPath, 0);
  const std::u16string connect = u"/[Connect]";
  std::copy(connect.begin(), connect.end(), buffer.begin());
  ASSERT_EQ(execute(nullptr, buffer.data(), u"open"), wfx::FS_EXEC_SYMLINK);
  const std::u16string folder(buffer.data());

  constexpr int kRounds = 60;
  std::atomic<int> badListings{0}, badCopies{0};
  std::thread lister([&] {
    for (int round = 0; round < kRounds; ++round) {
      status(folder.c_str(), 0, 1);
      wfx::FindDataW record{};
      void* handle = findFirst(folder.c_str(), &record);
      int count = handle == reinterpret_cast<void*>(~uintptr_t{0}) ? 0 : 1;
      while (count > 0 && findNext(handle, &record)) ++count;
      findClose(handle);
      status(folder.c_str(), 1, 1);
      // "[Save page]", "[Add to bookmark]" and six links of index.htm.
      if (count != 8) ++badListings;
    }
  });
  std::thread copier([&] {
    const std::u16string out = (root_ / "out").u16string();
    for (int round = 0; round < kRounds; ++round) {
      for (const std::u16string name : {u"files\\readme.txt", u"[Save page]"}) {
        std::u16string local = out + u"/" + name;
        status((folder + u"/").c_str(), 0, 2);
        if (getFile((folder + u"/" + name).c_str(), local.data(), 0, nullptr) != wfx::FS_FILE_OK) ++badCopies;
        status((folder + u"/").c_str(), 1, 2);
      }
      void* handle = nullptr;
      icon((folder + u"/about.htm").c_str(), 0, &handle);
    }
  });
  lister.join();
  copier.join();

  EXPECT_EQ(badListings.load(), 0);
  EXPECT_EQ(badCopies.load(), 0);
  EXPECT_EQ(g_messages.load(), 0);
  const fs::path site = fs::path(VELMORA_SOURCE_DIR) / "tests" / "site";
  EXPECT_EQ(ReadAll(root_ / "out" / "readme.txt"), ReadAll(site / "files" / "readme.txt"));
  EXPECT_EQ(ReadAll(root_ / "out" / "index.htm"), ReadAll(site / "index.htm"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "out"), fs::directory_iterator()), 2)
      << "no temporary files left behind";
}

}  // namespace
