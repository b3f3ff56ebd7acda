// The plugin object called from several threads at once, as a file manager
// that copies in the background does: each call keeps its own state, and
// what they share stays whole. (The ThreadSanitizer build runs these too.)
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

class ConcurrencyTest : public PluginTest {
 protected:
  ConcurrencyTest() {
    ConnectTo(kIndex);
    Callbacks().Clear();
  }

  // Every record of a listing, walked on the calling thread.
  std::vector<Text> ListNames(const Text& path) {
    std::vector<Text> names;
    wfx::FindDataW record{};
    const uintptr_t handle = Plugin().FindFirstFile(record, path.c_str());
    if (handle == wfx::kInvalidHandle) return names;
    do {
      names.emplace_back(record.cFileName);
    } while (Plugin().FindNextFile(handle, record));
    Plugin().FindClose(handle);
    return names;
  }
};

TEST_F(ConcurrencyTest, ListingsCopiesCommandsAndBookmarksAtOnce) {
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  const Text index = u"\\" + Text(kIndex);
  const Text about = u"\\" + Text(kAbout);
  // The first copy's body is held until the panels and the commands have
  // done all their rounds: they surely run while a copy is under way.
  web.Hold(AsSent(kReadme));
  // Copies of a link and of the page, each into its own file.
  std::thread copies([&] {
    for (int i = 0; i < kRounds; ++i) {
      const Text target = out.TextPath("copy" + std::to_string(i % 3) + ".txt");
      Plugin().StatusInfo(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI_THREAD);
      if (Plugin().GetFile(index + u"\\files/readme.txt", target, wfx::FS_COPYFLAGS_OVERWRITE) != wfx::FS_FILE_OK) {
        ++wrong;
      }
      Plugin().StatusInfo(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI_THREAD);
    }
  });
  const bool held = web.WaitUntilHeld(AsSent(kReadme), ScriptedWeb::kHoldLimit);
  std::vector<std::thread> threads;
  // The other threads start together, as far as a start signal can make them.
  std::promise<void> go;
  const std::shared_future<void> started = go.get_future().share();
  // Two panels listing two pages, their records never mixed.
  threads.emplace_back([&] {
    started.wait();
    for (int i = 0; i < kRounds; ++i) {
      if (Sorted(ListNames(index)) != Sorted({u"[Save page]", u"[Add to bookmark]", u"about.htm", u"files/readme.txt"})) {
        ++wrong;
      }
    }
  });
  threads.emplace_back([&] {
    started.wait();
    for (int i = 0; i < kRounds; ++i) {
      if (Sorted(ListNames(about)) != Sorted({u"[Save page]", u"[Add to bookmark]", u"index.htm"})) ++wrong;
    }
  });
  // Commands: a link followed, a bookmark added, icons asked.
  threads.emplace_back([&] {
    started.wait();
    for (int i = 0; i < kRounds; ++i) {
      wfx::WChar buffer[wfx::kMaxPath] = {};
      const Text path = index + u"\\about.htm";
      std::copy(path.begin(), path.end(), buffer);
      if (Plugin().ExecuteFile(0, buffer, u"open") != wfx::FS_EXEC_SYMLINK || Text(buffer) != about) ++wrong;
      void* icon = nullptr;
      Plugin().GetIcon(index + u"\\about.htm", icon);
    }
  });
  go.set_value();
  for (std::thread& thread : threads) thread.join();
  const int wrongWhileHeld = wrong.load();
  web.Release(AsSent(kReadme));
  copies.join();
  ASSERT_TRUE(held) << "the first copy never reached the server's answer";
  EXPECT_EQ(wrongWhileHeld, 0) << "the panels or commands went wrong while a copy was under way";
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.Read("copy" + std::to_string(i) + ".txt"), "read me\n");
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace velmora::testing_support
