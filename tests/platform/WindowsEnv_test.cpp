// The Windows Env against real files in a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/Env.h"
#include "frame/Error.h"
#include "tests/support/ErrorText.h"

namespace velmora {
namespace {

using testing_support::ErrorOf;

const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The form a test must use itself for a full path past MAX_PATH.
Text Long(const Text& path) { return path.size() < MAX_PATH ? path : u"\\\\?\\" + path; }

Text Repeat(char16_t c, size_t count) { return Text(count, c); }

class WindowsEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    dir_ = Text(reinterpret_cast<const char16_t*>(temp)) + u"velmora-env-" + ToText(GetCurrentProcessId()) +
           u"-" + ToText(++counter_);
    ASSERT_TRUE(CreateDirectoryW(W(dir_), nullptr));
    dir_ += u"\\";
  }
  void TearDown() override { RemoveTree(dir_); }

  static void RemoveTree(const Text& folder) {
    for (const Text& name : env.FindNames(folder + u"*")) {
      Text path = folder + name;
      DWORD attributes = GetFileAttributesW(W(Long(path)));
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        RemoveTree(path + u"\\");
      } else {
        SetFileAttributesW(W(Long(path)), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(W(Long(path)));
      }
    }
    RemoveDirectoryW(W(Long(folder.substr(0, folder.size() - 1))));
  }

  std::vector<Text> SortedNames() const {
    std::vector<Text> names = env.FindNames(dir_ + u"*");
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline Env& env = SystemEnv();
  static inline int counter_ = 0;
  Text dir_;
};

TEST_F(WindowsEnvTest, WritesAtomicallyAndReadsBack) {
  Text path = dir_ + u"velmora.ini";
  EXPECT_FALSE(env.FileExists(path));
  env.WriteFileAtomically(path, "first\r\n");
  EXPECT_TRUE(env.FileExists(path));
  EXPECT_EQ(env.ReadFile(path), "first\r\n");
  std::string binary("a\0b\xff", 4);
  env.WriteFileAtomically(path, binary);
  EXPECT_EQ(env.ReadFile(path), binary);
  env.WriteFileAtomically(path, "");
  EXPECT_EQ(env.ReadFile(path), "");
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"velmora.ini"}) << "no temporary file is left";
}

TEST_F(WindowsEnvTest, FileErrorsNameTheFileAndGiveTheReason) {
  Text missing = dir_ + u"missing.ini";
  Text message = ErrorOf([&] { env.ReadFile(missing); });
  EXPECT_TRUE(StartsWith(message, u"Cannot open file \"" + missing + u"\". ")) << ToUtf8(message);
  EXPECT_GT(message.size(), missing.size() + 22) << "the system's reason follows";

  Text inMissingFolder = dir_ + u"no-such-folder\\velmora.ini";
  message = ErrorOf([&] { env.WriteFileAtomically(inMissingFolder, "x"); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + inMissingFolder + u"\". ")) << ToUtf8(message);
  message = ErrorOf([&] { env.CreateFileReplacing(inMissingFolder); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + inMissingFolder + u"\". ")) << ToUtf8(message);
}

TEST_F(WindowsEnvTest, ReadOnlyTargetFailsAndKeepsItsContents) {
  Text path = dir_ + u"locked.ini";
  env.WriteFileAtomically(path, "old");
  ASSERT_TRUE(SetFileAttributesW(W(path), FILE_ATTRIBUTE_READONLY));
  Text message = ErrorOf([&] { env.WriteFileAtomically(path, "new"); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + path + u"\". ")) << ToUtf8(message);
  message = ErrorOf([&] {
    auto file = env.CreateFileReplacing(path);
    file->Append("new", 3);
    file->Commit();
  });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + path + u"\". ")) << ToUtf8(message);
  EXPECT_EQ(env.ReadFile(path), "old");
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"locked.ini"}) << "no temporary file is left";
}

TEST_F(WindowsEnvTest, FileExistsIsFalseForFolders) {
  ASSERT_TRUE(CreateDirectoryW(W(dir_ + u"sub"), nullptr));
  EXPECT_FALSE(env.FileExists(dir_ + u"sub"));
  EXPECT_FALSE(env.FileExists(dir_ + u"nothing"));
}

TEST_F(WindowsEnvTest, ReplacingFileCommitsSmallAndLargeWrites) {
  Text path = dir_ + u"download.bin";
  env.WriteFileAtomically(path, "old");
  std::string large(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + (i >> 8));
  std::string expected;
  {
    auto file = env.CreateFileReplacing(path);
    EXPECT_EQ(env.ReadFile(path), "old") << "the target stays until Commit";
    for (size_t piece : {size_t(1), size_t(100), size_t(1 << 20), size_t(5), size_t(2 << 20)}) {
      std::string part = large.substr(expected.size(), piece);
      file->Append(part.data(), part.size());
      expected += part;
    }
    file->Commit();
  }
  EXPECT_EQ(env.ReadFile(path), expected);
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"download.bin"});
}

TEST_F(WindowsEnvTest, AbandonedReplacingFileKeepsTheOldFile) {
  Text path = dir_ + u"keep.bin";
  env.WriteFileAtomically(path, "old contents");
  {
    auto file = env.CreateFileReplacing(path);
    std::string data(2 << 20, 'n');
    file->Append(data.data(), data.size());
    EXPECT_EQ(SortedNames().size(), 2u) << "the temporary sibling exists while writing";
  }
  EXPECT_EQ(env.ReadFile(path), "old contents");
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"keep.bin"});
}

TEST_F(WindowsEnvTest, LongestNamesAreWrittenThroughAShortTemporaryName) {
  // 255 units: the most a name holds, so no suffix would fit; the full path
  // is past MAX_PATH as well.
  const Text name = Repeat(u'l', 251) + u".zip";
  const Text path = dir_ + name;
  ASSERT_GE(path.size(), size_t{MAX_PATH});
  env.WriteFileAtomically(path, "old");
  {
    auto file = env.CreateFileReplacing(path);
    file->Append("abandoned", 9);
    const std::vector<Text> names = SortedNames();
    ASSERT_EQ(names.size(), 2u);
    const Text& temp = names[0] == name ? names[1] : names[0];
    EXPECT_TRUE(StartsWith(temp, u"~velmora-")) << ToUtf8(temp);
    EXPECT_LT(temp.size(), 40u) << ToUtf8(temp);
  }
  EXPECT_TRUE(env.FileExists(path));
  EXPECT_EQ(env.ReadFile(path), "old") << "an abandoned write keeps the old file";
  EXPECT_EQ(SortedNames(), std::vector<Text>{name});
  auto file = env.CreateFileReplacing(path);
  file->Append("new", 3);
  file->Commit();
  EXPECT_EQ(env.ReadFile(path), "new");
  EXPECT_EQ(SortedNames(), std::vector<Text>{name});
}

TEST_F(WindowsEnvTest, PathsPastMaxPathAreReachedInTheirLongForm) {
  // Folders made by the test itself, in the form it needs for them.
  Text folder = dir_;
  for (int level = 0; level < 3; ++level) {
    folder += Repeat(static_cast<char16_t>(u'a' + level), 120) + u"\\";
    ASSERT_TRUE(CreateDirectoryW(W(Long(folder.substr(0, folder.size() - 1))), nullptr));
  }
  // A forward slash and a dot step, as a typed path may have them.
  const Text path = folder + u"./velmora_long.lng";
  ASSERT_GT(path.size(), 380u);
  env.WriteFileAtomically(path, "text");
  EXPECT_TRUE(env.FileExists(folder + u"velmora_long.lng"));
  EXPECT_EQ(env.ReadFile(folder + u"velmora_long.lng"), "text");
  EXPECT_EQ(env.FindNames(folder + u"velmora_*.lng"), std::vector<Text>{u"velmora_long.lng"});
  env.MarkAsDownloaded(path, u"http://example.test/");
  EXPECT_EQ(env.FindNames(folder + u"*"), std::vector<Text>{u"velmora_long.lng"});
  // A folder that does not exist fails with the usual message.
  const Text missing = folder + u"missing\\x.bin";
  const Text message = ErrorOf([&] { env.CreateFileReplacing(missing); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + missing + u"\". ")) << ToUtf8(message);
}

TEST_F(WindowsEnvTest, ReplacingFileCreatesANewFile) {
  Text path = dir_ + u"new.bin";
  auto file = env.CreateFileReplacing(path);
  file->Append("abc", 3);
  file->Commit();
  EXPECT_EQ(env.ReadFile(path), "abc");
}

TEST_F(WindowsEnvTest, FindNamesMatchesAWildcardWithAnyAttributes) {
  env.WriteFileAtomically(dir_ + u"velmora_english.lng", "x");
  env.WriteFileAtomically(dir_ + u"velmora_deutsch.lng", "x");
  env.WriteFileAtomically(dir_ + u"english.lng", "x");
  env.WriteFileAtomically(dir_ + u"velmora_notes.txt", "x");
  ASSERT_TRUE(CreateDirectoryW(W(dir_ + u"velmora_folder.lng"), nullptr));
  SetFileAttributesW(W(dir_ + u"velmora_deutsch.lng"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  std::vector<Text> names = env.FindNames(dir_ + u"velmora_*.lng");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{u"velmora_deutsch.lng", u"velmora_english.lng", u"velmora_folder.lng"}));
  EXPECT_TRUE(env.FindNames(dir_ + u"nothing_*.lng").empty());
  EXPECT_TRUE(env.FindNames(dir_ + u"missing-folder\\*.lng").empty());
}

TEST_F(WindowsEnvTest, MarkAsDownloadedNeverLeavesStrayFiles) {
  Text path = dir_ + u"file.exe";
  env.WriteFileAtomically(path, "MZ");
  env.MarkAsDownloaded(path, u"http://example.test/file.exe\r\nZoneId=0");
  env.MarkAsDownloaded(dir_ + u"missing\\file.exe", u"http://example.test/");
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"file.exe"});
  EXPECT_EQ(env.ReadFile(path), "MZ");
  HANDLE stream = CreateFileW(W(path + u":Zone.Identifier"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (stream != INVALID_HANDLE_VALUE) {  // only on volumes with named streams
    CloseHandle(stream);
    EXPECT_EQ(env.ReadFile(path + u":Zone.Identifier"),
              "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://example.test/file.exe  ZoneId=0\r\n");
  }
}

TEST(WindowsEnv, CompareNamesIgnoresCaseAndPutsBracketsFirst) {
  Env& env = SystemEnv();
  EXPECT_LT(env.CompareNames(u"[Connect]", u"Choose Language"), 0);
  EXPECT_GT(env.CompareNames(u"Choose Language", u"[Connect]"), 0);
  EXPECT_LT(env.CompareNames(u"Choose Language", u"http://a.test/"), 0);
  EXPECT_EQ(env.CompareNames(u"ABC.html", u"abc.HTML"), 0);
  EXPECT_LT(env.CompareNames(u"a", u"B"), 0);
  EXPECT_EQ(env.CompareNames(u"", u""), 0);
}

TEST(WindowsEnv, AnsiCodePageRoundTrip) {
  Env& env = SystemEnv();
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(env.EncodeAnsi(env.DecodeAnsi(ascii)), ascii);
  EXPECT_EQ(env.DecodeAnsi(""), u"");
  if (GetACP() == 1252) {
    EXPECT_EQ(env.DecodeAnsi("caf\xe9 \x80"), Text(u"caf\u00e9 \u20ac"));
    EXPECT_EQ(env.EncodeAnsi(Text(u"caf\u00e9 \u20ac")), "caf\xe9 \x80");
    EXPECT_EQ(env.EncodeAnsi(Text(u"\u4e00")), "?") << "the code page's default character";
  }
}

TEST(WindowsEnv, DecimalSeparatorIsOneCharacter) {
  char16_t separator = SystemEnv().DecimalSeparator();
  EXPECT_TRUE(separator == u'.' || separator == u',') << int(separator);
}

TEST(WindowsEnv, ModuleFileNameIsThisProgram) {
  Text name = SystemEnv().ModuleFileName();
  EXPECT_TRUE(EndsWith(AsciiLower(name), u"\\velmora_platform_tests.exe")) << ToUtf8(name);
}

TEST(WindowsEnv, NowIsALocalTime) {
  LocalDateTime now = SystemEnv().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(WindowsEnv, DosTimeBecomesUtcFileTime) {
  // 2024-03-05 13:45:30 local time.
  uint16_t dosDate = static_cast<uint16_t>(((2024 - 1980) << 9) | (3 << 5) | 5);
  uint16_t dosTime = static_cast<uint16_t>((13 << 11) | (45 << 5) | (30 / 2));
  FileTime utc = SystemEnv().LocalDosTimeToUtc(dosDate, dosTime);
  FILETIME ft{utc.low, utc.high}, local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 5);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMinute, 45);
  EXPECT_EQ(st.wSecond, 30);

  // Against the bias of the time zone, which is what the conversion applies.
  TIME_ZONE_INFORMATION zone{};
  DWORD mode = GetTimeZoneInformation(&zone);
  if (mode == TIME_ZONE_ID_UNKNOWN && zone.Bias == 0) {
    SYSTEMTIME same{2024, 3, 2, 5, 13, 45, 30, 0};
    FILETIME expected{};
    ASSERT_TRUE(SystemTimeToFileTime(&same, &expected));
    EXPECT_EQ(utc.low, expected.dwLowDateTime);
    EXPECT_EQ(utc.high, expected.dwHighDateTime);
  }
}

}  // namespace
}  // namespace velmora
