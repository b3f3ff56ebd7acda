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

// What the progress callback answers on each thread: a thread that cancels
// its own transfers sets it.
thread_local int32_t t_progressAnswer = 0;

int32_t OnProgress(int32_t, const WChar*, const WChar*, int32_t) { return t_progressAnswer; }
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

TEST_F(TwoThreadsTest, DownloadsMayRunInTheBackground) {
  const auto flags = Export<int32_t (*)()>("FsGetBackgroundFlags");
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags(), wfx::BG_DOWNLOAD);
}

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
      // "[Save page]", "[Add to bookmark]" and seven links of index.htm
      // ("about.htm" and "About.htm" both).
      if (count != 9) ++badListings;
    }
  });
  std::thread copier([&] {
    const std::u16string out = (root_ / "out").u16string();
    for (int round = 0; round < kRounds; ++round) {
      for (const std::u16string name : {u"files\\readme.txt", u"[Save page]"}) {
        std::u16string local = out + u"/" + name;
        status((folder + u"/").c_str(), 0, 2);
        if (getFile((folder + u"/" + name).c_str(), local.data(), wfx::FS_COPYFLAGS_OVERWRITE, nullptr) !=
            wfx::FS_FILE_OK) {
          ++badCopies;
        }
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
  // The host agreed to replace "files\\readme.txt", never "readme.txt":
  // each later copy is numbered beside the first. No temporary file stays.
  size_t readmes = 0, pages = 0, others = 0;
  for (const auto& file : fs::directory_iterator(root_ / "out")) {
    const std::string name = file.path().filename().string();
    if (name.rfind("readme", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
      ++readmes;
      EXPECT_EQ(ReadAll(file.path()), ReadAll(site / "files" / "readme.txt")) << name;
    } else if (name == "index.htm") {
      ++pages;
    } else {
      ++others;
      ADD_FAILURE() << "left behind: " << name;
    }
  }
  EXPECT_EQ(readmes, static_cast<size_t>(kRounds));
  EXPECT_EQ(pages, 1u);
  EXPECT_EQ(others, 0u);
}

// Three threads for a while: copies (some cancelled by their own thread),
// listings and page links followed, and page fetches cancelled half way.
// Every call must give its own answer, whatever the others do meanwhile.
TEST_F(TwoThreadsTest, ListingsCopiesCancelsAndPageFetchesAtOnce) {
  const auto init = Export<int32_t (*)(int32_t, wfx::ProgressProc, wfx::LogProc, wfx::RequestProc)>("FsInitW");
  const auto findFirst = Export<void* (*)(const WChar*, wfx::FindDataW*)>("FsFindFirstW");
  const auto findNext = Export<int32_t (*)(void*, wfx::FindDataW*)>("FsFindNextW");
  const auto findClose = Export<int32_t (*)(void*)>("FsFindClose");
  const auto execute = Export<int32_t (*)(void*, WChar*, const WChar*)>("FsExecuteFileW");
  const auto getFile = Export<int32_t (*)(const WChar*, WChar*, int32_t, void*)>("FsGetFileW");
  const auto status = Export<void (*)(const WChar*, int32_t, int32_t)>("FsStatusInfoW");
  ASSERT_TRUE(init && findFirst && findNext && findClose && execute && getFile && status);
  ASSERT_EQ(init(1, OnProgress, OnLog, OnRequest), 0);
  g_messages = 0;

  const std::string base = page_.substr(0, page_.find("/site/"));
  // The host's form: "/" between parts, "\" inside a URL.
  const auto hostPath = [](std::string url) {
    std::u16string path = u"/" + U(url);
    std::replace(path.begin() + 1, path.end(), u'/', u'\\');
    return path;
  };
  const std::u16string folder = hostPath(page_);
  const auto listCount = [&](const std::u16string& path) {
    wfx::FindDataW record{};
    void* handle = findFirst(path.c_str(), &record);
    if (handle == reinterpret_cast<void*>(~uintptr_t{0})) return 0;
    int count = 1;
    while (findNext(handle, &record)) ++count;
    findClose(handle);
    return count;
  };
  const auto open = [&](const std::u16string& path) {
    std::vector<WChar> buffer(wfx::kMaxPath, 0);
    std::copy(path.begin(), path.end(), buffer.begin());
    return execute(nullptr, buffer.data(), u"open");
  };

  constexpr int kRounds = 25;
  std::atomic<int> wrong{0};
  std::thread copier([&] {
    const std::u16string out = (root_ / "out").u16string();
    for (int round = 0; round < kRounds; ++round) {
      t_progressAnswer = round % 3 == 0 ? 1 : 0;  // every third copy cancelled
      const std::string slow = "\\fault\\300000\\drip=30000,2&key=stress-" + std::to_string(getpid()) + "-" +
                               std::to_string(round) + "\\slow" + std::to_string(round) + ".bin";
      std::u16string local = out + u"/slow" + U(std::to_string(round)) + u".bin";
      status((folder + u"/").c_str(), 0, 19);
      const int32_t result = getFile((folder + u"/" + U(slow)).c_str(), local.data(), wfx::FS_COPYFLAGS_OVERWRITE, nullptr);
      status((folder + u"/").c_str(), 1, 19);
      if (result != (t_progressAnswer ? wfx::FS_FILE_USERABORT : wfx::FS_FILE_OK)) ++wrong;
      if (!t_progressAnswer) {
        // No exception on this thread: a missing file counts as wrong.
        std::error_code missing;
        const auto size = fs::file_size(root_ / "out" / ("slow" + std::to_string(round) + ".bin"), missing);
        if (missing || size != 300000) ++wrong;
      }
    }
    t_progressAnswer = 0;
  });
  std::thread lister([&] {
    for (int round = 0; round < kRounds; ++round) {
      if (listCount(folder) != 9) ++wrong;  // as in the test above
      if (open(folder + u"/docs\\guide.html") != wfx::FS_EXEC_SYMLINK) ++wrong;
      // "[Connect]" and "Choose Language": no bookmarks in a fresh folder.
      if (listCount(u"/") != 2) ++wrong;
    }
  });
  std::thread fetcher([&] {
    for (int round = 0; round < kRounds; ++round) {
      // A slow page: this host shows no progress for a page fetch, so the
      // cancel it would answer is never asked, and the page is followed.
      t_progressAnswer = 1;
      const std::string slow = base + "/fault/300000/type=text%2Fhtml&drip=30000,2&key=page-" + std::to_string(getpid()) + "-" +
                               std::to_string(round) + "/slow.htm";
      if (open(folder + u"/" + hostPath(slow).substr(1)) != wfx::FS_EXEC_SYMLINK) ++wrong;
      t_progressAnswer = 0;
      if (open(folder + u"/about.htm") != wfx::FS_EXEC_SYMLINK) ++wrong;
    }
  });
  copier.join();
  lister.join();
  fetcher.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(g_messages.load(), 0) << "cancels show nothing, and nothing else failed";
}

}  // namespace
