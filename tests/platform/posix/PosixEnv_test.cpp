// What only the native Env does: backslash paths turned into native ones,
// the Windows-1252 code page, the C library's words for file errors, kept
// permissions, large files written whole or abandoned, and the facilities this
// platform lacks. What every Env does
// is in tests/contract/Env_test.cpp.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "frame/Env.h"
#include "frame/Error.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::FileSizeLimit;
using testing::TempFolder;
using testing::WherePermissionsBind;
using testing_support::ErrorKindOf;

const Env& env = SystemEnv();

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

TEST(PosixEnvTest, ModuleFileNameIsTheSystemsPath) {
  const Text name = env.ModuleFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name[0], u'/');
  EXPECT_TRUE(env.FileExists(name));
}

TEST(PosixEnvTest, ABackslashIsPartOfAName) {
  // A user's folder or file may hold a "\": it names no folder here.
  TempFolder folder;
  env.WriteFileAtomically(folder.TextPath("we\\ird.txt"), "odd");
  EXPECT_EQ(env.ReadFile(folder.TextPath("we\\ird.txt")), "odd");
  auto file = env.CreateFileReplacing(folder.TextPath("we\\ird.txt"));
  file->Append("again", 5);
  file->Commit();
  EXPECT_EQ(folder.Read("we\\ird.txt"), "again");
  EXPECT_EQ(env.FindNames(folder.TextPath("*.txt")), std::vector<Text>{u"we\\ird.txt"});
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"we\\ird.txt"});
}

TEST(PosixEnvTest, ALargeFileWrittenInOddPiecesArrivesWhole) {
  // 40 MiB in pieces of 1 MiB + 7 bytes: the disk's write-back starts
  // behind the writer (8 MiB at a time) and never cuts into what follows.
  TempFolder folder;
  std::string piece(1 << 20 | 7, '\0');
  std::string expected;
  auto file = env.CreateFileReplacing(folder.TextPath("large.bin"));
  for (int i = 0; expected.size() < (size_t{40} << 20); ++i) {
    for (size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>((k * 13 + static_cast<size_t>(i)) & 0xFF);
    file->Append(piece.data(), piece.size());
    expected += piece;
  }
  file->Commit();
  const std::string written = folder.Read("large.bin");
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the bytes differ";
}

TEST(PosixEnvTest, ALargeFileAbandonedWhileItsWriteBackRunsLeavesTheOldFile) {
  // A download cancelled 40 MiB in: the write-back behind it is ended
  // before the file is closed and removed.
  TempFolder folder;
  folder.Write("large.bin", "old");
  {
    auto file = env.CreateFileReplacing(folder.TextPath("large.bin"));
    const std::string piece(1 << 20 | 7, 'n');
    for (int i = 0; i < 40; ++i) file->Append(piece.data(), piece.size());
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"large.bin"});
  EXPECT_EQ(folder.Read("large.bin"), "old");
}

TEST(PosixEnvTest, FileErrorsGiveTheCLibrarysWords) {
  TempFolder folder;
  const Text missing = folder.TextPath("missing.ini");
  try {
    env.ReadFile(missing);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + missing + u"\". No such file or directory");
  }
  const Text nowhere = folder.TextPath("no-folder/x.ini");
  try {
    env.WriteFileAtomically(nowhere, "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + nowhere + u"\". No such file or directory");
  }
  EXPECT_FALSE(env.FileExists(folder.TextPath("")));  // a folder is no file
}

TEST(PosixEnvTest, AFullDiskIsAnIoFailureAndKeepsTheOldFile) {
  TempFolder folder;
  folder.Write("t.txt", "old");
  {
    FileSizeLimit limit(4);  // a full disk, as far as this process can tell
    EXPECT_EQ(ErrorKindOf([&] { env.WriteFileAtomically(folder.TextPath("t.txt"), "longer"); }), ErrorKind::Io);
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.txt"});
  EXPECT_EQ(folder.Read("t.txt"), "old");
}

TEST(PosixEnvTest, AFileThatMayNotBeReadIsAnIoFailure) {
  TempFolder folder;
  folder.Write("t.txt", "secret");
  ::chmod(folder.PathOf("t.txt").c_str(), 0);
  const Text path = folder.TextPath("t.txt");
  const std::string outcome = WherePermissionsBind(folder, [&] {
    if (!env.FileExists(path)) return std::string("not found");
    try {
      env.ReadFile(path);
    } catch (const Error& e) {
      return std::string(e.Kind() == ErrorKind::Io ? "Io: " : "another kind: ") + ToUtf8(e.Message());
    }
    return std::string("read");
  });
  EXPECT_EQ(outcome, "Io: Cannot open file \"" + ToUtf8(path) + "\". Permission denied");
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

TEST(PosixEnvTest, FacilitiesThisPlatformLacks) {
  // No icon resources and no download mark here; the host draws its own icons.
  EXPECT_EQ(env.LoadModuleIcon(u"MAINICON"), nullptr);
  EXPECT_NO_THROW(env.MarkAsDownloaded(u"x", u"http://a/"));
  EXPECT_EQ(env.DecimalSeparator(), u'.');
}

}  // namespace
}  // namespace velmora
