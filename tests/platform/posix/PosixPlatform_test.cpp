// The Linux layer's own parts: the order of names (ICU's collator and the
// fold that stands in when ICU cannot open one) and the hand-off to
// xdg-open (one argument, no shell, no child left behind). The opener is a
// script of the test on PATH: no real application is started.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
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

// An opener writes its file at once; one that has not after this long is
// stuck, and the test fails rather than waits on.
constexpr std::chrono::seconds kOpenerLimit{60};

// Looks every few milliseconds until `file` of `folder` exists; false when
// it still does not after kOpenerLimit.
bool WaitForFile(const TempFolder& folder, const std::string& file) {
  const auto until = std::chrono::steady_clock::now() + kOpenerLimit;
  while (!folder.Exists(file)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The arguments the stand-in opener was given; none (and a failure) when it
// wrote none in kOpenerLimit.
std::vector<std::string> WaitForArgs(const TempFolder& folder) {
  std::vector<std::string> args;
  if (!WaitForFile(folder, "args")) {
    ADD_FAILURE() << "the opener wrote no arguments in " << kOpenerLimit.count() << " s";
    return args;
  }
  const std::string bytes = folder.Read("args");
  size_t start = 0;
  for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1) {
    args.push_back(bytes.substr(start, zero - start));
  }
  return args;
}

// A file descriptor closed with its scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The parent of process `pid`, from /proc; -1 when it is gone.
long ParentOf(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return -1;
  return std::strtol(line.c_str() + close + 4, nullptr, 10);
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
  const auto until = std::chrono::steady_clock::now() + kOpenerLimit;
  while (zombies > 0 && std::chrono::steady_clock::now() < until) {
    EXPECT_FALSE(opener.Open("/nonexistent/file.txt"));
    // The system Env's own opener (earlier tests of this process) likewise.
    EXPECT_NO_THROW(SystemEnv().OpenWithShell(u"\\nonexistent\\file.txt"));
    zombies = ZombieChildren();
    if (zombies > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(zombies, 0) << "ended openers are still uncollected after " << kOpenerLimit.count() << " s";
}

TEST(ShellOpenerTest, AnOpenerThatOutlivesTheCallIsNoChildOfTheHost) {
  TempFolder bin;
  // An opener that tells its process id, then waits for the test to let it
  // go (a pipe), then records its arguments and ends.
  bin.Write("xdg-open",
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "dir=$(dirname \"$0\")\n"
            "echo $$ > \"$dir/pid.tmp\" && mv \"$dir/pid.tmp\" \"$dir/pid\"\n"
            "read go < \"$dir/gate\"\n"
            "printf '%s\\0' \"$#\" \"$@\" > \"$dir/args.tmp\" && mv \"$dir/args.tmp\" \"$dir/args\"\n");
  ASSERT_EQ(::chmod(bin.PathOf("xdg-open").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(bin.PathOf("gate").c_str(), 0600), 0);
  // Held open by the test until the opener has read it: the gate's word
  // stays in the pipe whenever the opener comes to read.
  const Descriptor gateEnd(::open(bin.PathOf("gate").c_str(), O_RDWR));
  const int gate = gateEnd.get();
  ASSERT_GE(gate, 0);
  const ScopedVariable path("PATH", bin.Path());
  ShellOpener opener;
  // Open runs on a thread of its own: an Open that waited for the opener
  // would wait for ever, since the opener waits for the gate.
  std::packaged_task<bool()> open([&opener] { return opener.Open("/some/file.txt"); });
  std::future<bool> opened = open.get_future();
  std::thread caller(std::move(open));
  const bool returned = opened.wait_for(kOpenerLimit) == std::future_status::ready;
  if (!returned) EXPECT_EQ(::write(gate, "go\n", 3), 3);  // lets Open end, so the test can
  caller.join();
  ASSERT_TRUE(returned) << "Open waited for the opener";
  EXPECT_TRUE(opened.get());
  EXPECT_EQ(ZombieChildren(), 0) << "the intermediate process is collected at once";
  // The opener runs (it waits at the gate), and this process is not its
  // parent: when it ends, it cannot be left as an ended child of the host.
  ASSERT_TRUE(WaitForFile(bin, "pid")) << "the opener never started";
  const long openerPid = std::strtol(bin.Read("pid").c_str(), nullptr, 10);
  ASSERT_GT(openerPid, 0);
  const long parent = ParentOf(openerPid);
  EXPECT_NE(parent, -1) << "the opener ended before the gate opened";
  EXPECT_NE(parent, static_cast<long>(::getpid())) << "the opener is a child of the host";
  EXPECT_FALSE(bin.Exists("args")) << "the opener went past its gate";
  ASSERT_EQ(::write(gate, "go\n", 3), 3);
  ASSERT_EQ(WaitForArgs(bin), (std::vector<std::string>{"1", "/some/file.txt"}));
  EXPECT_EQ(ZombieChildren(), 0);
}

}  // namespace
}  // namespace velmora
