// The Linux layer's own parts: the order of names (ICU's collator and the
// fold that stands in when ICU cannot open one) and the hand-off to
// xdg-open (one argument, no shell, no child left behind). The opener is a
// script of the test on PATH: no real application is started.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/Env.h"
#include "platform/posix/NameCollator.h"
#include "platform/posix/ShellOpen.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::TempFolder;
using testing_support::ScopedVariable;

int Sign(int v) { return (v > 0) - (v < 0); }

struct OrderCase {
  Text a, b;
  int sign;
};

TEST(NameCollatorTest, IcuOrdersLettersAsAUserExpects) {
  NameCollator collator;
  ASSERT_TRUE(collator.UsesIcu());
  for (const OrderCase& c : std::vector<OrderCase>{
           {u"abc", u"ABC", 0},
           {u"r\u00E9sum\u00E9", u"R\u00C9SUM\u00C9", 0},   // case ignored, also accented
           {u"\u0141\u00F3d\u017A", u"\u0142\u00F3d\u017A", 0},  // beyond Latin-1
           {u"\u0394\u03AD\u03BB\u03C4\u03B1", u"\u03B4\u03AD\u03BB\u03C4\u03B1", 0},  // Greek
           {u"e", u"\u00E9", -1},                             // accents count
           {u"\u00D6lig", u"ozean", -1},                      // Ö sorts with O, not after Z
           {u"\u00E4rger", u"Bahn", -1},
           {u"[Connect]", u"Choose Language", -1},
           {u"a", u"B", -1},
           {u"ab", u"abc", -1},
           {u"", u"", 0},
       }) {
    EXPECT_EQ(Sign(collator.Compare(c.a, c.b)), c.sign) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
    EXPECT_EQ(Sign(collator.Compare(c.b, c.a)), -c.sign) << ToUtf8(c.b) << " / " << ToUtf8(c.a);
  }
}

TEST(NameCollatorTest, TheSystemEnvUsesTheCollator) {
  EXPECT_EQ(SystemEnv().CompareNames(u"\u0141\u00F3d\u017A", u"\u0142\u00D3D\u0179"), 0);
  EXPECT_LT(SystemEnv().CompareNames(u"\u00D6lig", u"ozean"), 0);
}

TEST(NameCollatorTest, FallbackFoldsAsciiAndLatin1Only) {
  for (const OrderCase& c : std::vector<OrderCase>{
           {u"abc", u"ABC", 0},
           {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 0},
           {u"\u0141", u"\u0142", -1},  // outside Latin-1: kept apart
           {u"\u00D7", u"\u00F7", -1},  // not a letter pair
           {u"[Connect]", u"Choose Language", -1},
           {u"ab", u"abc", -1},
       }) {
    EXPECT_EQ(Sign(CompareFolded(c.a, c.b)), c.sign) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
    EXPECT_EQ(Sign(CompareFolded(c.b, c.a)), -c.sign);
  }
}


// A stand-in xdg-open that writes its arguments, NUL-separated, to `args`.
void WriteFakeOpener(const TempFolder& folder) {
  folder.Write("xdg-open",
               "#!/bin/sh\n"
               "PATH=/usr/bin:/bin\n"
               "dir=$(dirname \"$0\")\n"
               "printf '%s\\0' \"$#\" \"$@\" > \"$dir/args.tmp\" && mv \"$dir/args.tmp\" \"$dir/args\"\n");
  ASSERT_EQ(::chmod(folder.PathOf("xdg-open").c_str(), 0755), 0);
}

std::vector<std::string> WaitForArgs(const TempFolder& folder) {
  for (int i = 0; i < 200 && !folder.Exists("args"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::vector<std::string> args;
  if (!folder.Exists("args")) return args;
  const std::string bytes = folder.Read("args");
  size_t start = 0;
  for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1) {
    args.push_back(bytes.substr(start, zero - start));
  }
  return args;
}

// Ended children of this process that nobody has collected.
int ZombieChildren() {
  int zombies = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (!proc) return 0;
  while (const dirent* entry = ::readdir(proc.get())) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so read after ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    const char state = line[close + 2];
    const long ppid = std::strtol(line.c_str() + close + 4, nullptr, 10);
    if (state == 'Z' && ppid == ::getpid()) ++zombies;
  }
  return zombies;
}

TEST(ShellOpenerTest, PassesTheNameAsOneArgumentWithoutAShell) {
  TempFolder bin, files;
  WriteFakeOpener(bin);
  const ScopedVariable path("PATH", bin.Path());
  const std::string name = "a file 'quoted' \"double\" $(touch pwned) `touch pwned2`; x.txt";
  files.Write(name, "content");
  // The core names files with backslashes; the opener gets the native path.
  SystemEnv().OpenWithShell(files.TextPath(name));
  const std::vector<std::string> args = WaitForArgs(bin);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "1");
  EXPECT_EQ(args[1], files.PathOf(name));
  EXPECT_FALSE(files.Exists("pwned"));
  EXPECT_FALSE(bin.Exists("pwned"));
  EXPECT_FALSE(bin.Exists("pwned2"));
}

TEST(ShellOpenerTest, MissingOpenerIsNotAnErrorAndNoChildIsLeft) {
  TempFolder bin, empty;
  WriteFakeOpener(bin);
  ShellOpener opener;
  {
    const ScopedVariable path("PATH", bin.Path());
    EXPECT_TRUE(opener.Open("/nonexistent/file.txt"));
    ASSERT_EQ(WaitForArgs(bin).size(), 2u);
  }
  const ScopedVariable path("PATH", empty.Path());
  // Every later call collects the openers that have ended meanwhile.
  int zombies = 1;
  for (int i = 0; i < 200 && zombies > 0; ++i) {
    EXPECT_FALSE(opener.Open("/nonexistent/file.txt"));
    // The system Env's own opener (earlier tests of this process) likewise.
    EXPECT_NO_THROW(SystemEnv().OpenWithShell(u"\\nonexistent\\file.txt"));
    zombies = ZombieChildren();
    if (zombies > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(zombies, 0);
}

TEST(ShellOpenerTest, AnOpenerThatOutlivesTheCallIsNoChildOfTheHost) {
  TempFolder bin;
  // An opener that is still running when Open returns, then ends.
  bin.Write("xdg-open",
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "sleep 1\n"
            "dir=$(dirname \"$0\")\n"
            "printf '%s\\0' \"$#\" \"$@\" > \"$dir/args.tmp\" && mv \"$dir/args.tmp\" \"$dir/args\"\n");
  ASSERT_EQ(::chmod(bin.PathOf("xdg-open").c_str(), 0755), 0);
  const ScopedVariable path("PATH", bin.Path());
  ShellOpener opener;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(opener.Open("/some/file.txt"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800))
      << "Open does not wait for the opener";
  EXPECT_EQ(ZombieChildren(), 0) << "the intermediate process is collected at once";
  ASSERT_EQ(WaitForArgs(bin), (std::vector<std::string>{"1", "/some/file.txt"}));
  // The opener has ended, and no later call of the plugin is needed for it
  // to leave no ended child behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ZombieChildren(), 0);
}

}  // namespace
}  // namespace velmora
