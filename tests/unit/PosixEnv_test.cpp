// The native Env: name order, the Windows-1252 code page, backslash paths,
// file errors, replacing files through a temporary sibling, and searches.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "frame/Env.h"
#include "frame/Error.h"
#include "frame/HttpTransport.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::TempFolder;

const Env& env = SystemEnv();

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(PosixEnvTest, CompareNamesFoldsAsciiAndLatin1) {
  struct Case {
    Text a, b;
    int sign;
  };
  for (const Case& c : std::vector<Case>{{u"abc", u"ABC", 0},
                                         {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 0},
                                         {u"a", u"B", -1},
                                         {u"B", u"a", 1},
                                         {u"ab", u"abc", -1},
                                         {u"", u"", 0},
                                         {u"[Connect]", u"Choose Language", -1}}) {
    EXPECT_EQ(Sign(env.CompareNames(c.a, c.b)), c.sign) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
    EXPECT_EQ(Sign(env.CompareNames(c.b, c.a)), -c.sign);
  }
  // Not a letter pair: never folded into one name.
  EXPECT_NE(env.CompareNames(u"\u00D7", u"\u00F7"), 0);
}

TEST(PosixEnvTest, AnsiIsWindows1252BothWays) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const Text decoded = env.DecodeAnsi(all);
  ASSERT_EQ(decoded.size(), 256u);
  EXPECT_EQ(decoded[0x80], u'\u20AC');
  EXPECT_EQ(decoded[0x81], u'\u0081');
  EXPECT_EQ(decoded[0x8D], u'\u008D');
  EXPECT_EQ(decoded[0x9F], u'\u0178');
  EXPECT_EQ(decoded[0xE9], u'\u00E9');
  EXPECT_EQ(env.EncodeAnsi(decoded), all);
  // Only the five undefined bytes come back from their control characters.
  EXPECT_EQ(env.EncodeAnsi(u"\u0100\u4E2D\U0001F600\u0085\u0081"), "????\x81");
}

TEST(PosixEnvTest, ModuleFileNameUsesBackslashes) {
  const Text name = env.ModuleFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name[0], u'\\');
  EXPECT_EQ(name.find(u'/'), Text::npos);
  EXPECT_TRUE(env.FileExists(name));
}

TEST(PosixEnvTest, FileErrorsNameTheFileAndTheReason) {
  TempFolder folder;
  const Text missing = folder.BackslashPath("missing.ini");
  try {
    env.ReadFile(missing);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + missing + u"\". No such file or directory");
  }
  const Text nowhere = folder.BackslashPath("no-folder\\x.ini");
  try {
    env.WriteFileAtomically(nowhere, "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + nowhere + u"\". No such file or directory");
  }
  EXPECT_FALSE(env.FileExists(folder.TextPath("")));  // a folder is no file
}

TEST(PosixEnvTest, ReplacingCommitsOrLeavesTheTargetAlone) {
  TempFolder folder;
  folder.Write("t.txt", "old");
  {
    auto file = env.CreateFileReplacing(folder.BackslashPath("t.txt"));
    EXPECT_EQ(folder.Names().size(), 2u);  // the temporary sibling exists at once
    file->Append("new", 3);
  }
  EXPECT_EQ(folder.Read("t.txt"), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.txt"});

  auto file = env.CreateFileReplacing(folder.TextPath("t.txt"));
  file->Append("ne", 2);
  file->Append("w", 1);
  file->Commit();
  file.reset();
  EXPECT_EQ(folder.Read("t.txt"), "new");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.txt"});
}

TEST(PosixEnvTest, LongestNamesAreWrittenThroughAShortTemporaryName) {
  TempFolder folder;
  // 255 bytes: the most a Linux name holds, so no suffix would fit.
  const std::string name = std::string(251, 'l') + ".zip";
  folder.Write(name, "old");
  {
    auto file = env.CreateFileReplacing(folder.BackslashPath(name));
    file->Append("abandoned", 9);
    const std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 2u);
    const std::string& temp = names[0] == name ? names[1] : names[0];
    EXPECT_EQ(temp.rfind("~velmora-", 0), 0u) << temp;
    EXPECT_LT(temp.size(), 40u) << temp;
  }
  EXPECT_EQ(folder.Read(name), "old") << "an abandoned write keeps the old file";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{name});

  env.WriteFileAtomically(folder.TextPath(name), "new");
  EXPECT_EQ(folder.Read(name), "new");
  const std::string fresh = std::string(251, 'f') + "\xC3\xA9.t";  // 255 bytes of UTF-8
  env.WriteFileAtomically(folder.BackslashPath(fresh), "x");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{fresh, name}));
}

TEST(PosixEnvTest, ReplacingKeepsPermissions) {
  TempFolder folder;
  folder.Write("t.txt", "old");
  ::chmod(folder.PathOf("t.txt").c_str(), 0640);
  env.WriteFileAtomically(folder.TextPath("t.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(folder.PathOf("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(PosixEnvTest, FindNamesMatchesTheWildcard) {
  TempFolder folder;
  for (const char* name : {"velmora_english.lng", "velmora_de.lng", "english.lng", "velmora_x.lng.bak",
                           "velmora_.lng"}) {
    folder.Write(name, "");
  }
  std::vector<Text> names = env.FindNames(folder.BackslashPath("velmora_*.lng"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{u"velmora_.lng", u"velmora_de.lng", u"velmora_english.lng"}));
  EXPECT_TRUE(env.FindNames(folder.BackslashPath("none\\*.lng")).empty());
}

TEST(PosixEnvTest, NowIsAPlausibleLocalTime) {
  const LocalDateTime now = env.Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

TEST(PosixEnvTest, FacilitiesThisPlatformLacks) {
  // No icon resources and no download mark here; the host draws its own icons.
  EXPECT_EQ(env.LoadModuleIcon(u"MAINICON"), nullptr);
  EXPECT_NO_THROW(env.MarkAsDownloaded(u"x", u"http://a/"));
}

}  // namespace
}  // namespace velmora
