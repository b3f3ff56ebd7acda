// What only the Windows Env does: read-only targets refused, paths past
// MAX_PATH, hidden and read-only entries found, the download mark, the
// module's own name, names cut in UTF-16 units, the ANSI code page and the
// system's time zone rules.
// What every Env does is in tests/contract/Env_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/url/UrlHelpers.h"
#include "frame/Env.h"
#include "frame/Error.h"
#include "tests/contract/EnvUnderTest.h"
#include "tests/support/ErrorText.h"

namespace velmora {
namespace {

using contract::ScratchFolder;
using testing_support::ErrorKindOf;
using testing_support::ErrorOf;

const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The form a test must use itself for a full path past MAX_PATH.
Text Long(const Text& path) { return path.size() < MAX_PATH ? path : u"\\\\?\\" + path; }

Text Repeat(char16_t c, size_t count) { return Text(count, c); }

class WindowsEnvTest : public ::testing::Test {
 protected:
  std::vector<Text> SortedNames() const { return folder_.SortedNames(); }

  static inline Env& env = SystemEnv();
  ScratchFolder folder_;
  const Text& dir_ = folder_.Path();
};

TEST_F(WindowsEnvTest, ReadOnlyTargetFailsAndKeepsItsContents) {
  Text path = dir_ + u"locked.ini";
  env.WriteFileAtomically(path, "old");
  ASSERT_TRUE(SetFileAttributesW(W(path), FILE_ATTRIBUTE_READONLY));
  Text message = ErrorOf([&] { env.WriteFileAtomically(path, "new"); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + path + u"\". ")) << ToUtf8(message);
  EXPECT_EQ(ErrorKindOf([&] { env.WriteFileAtomically(path, "new"); }), ErrorKind::Io);
  message = ErrorOf([&] {
    auto file = env.CreateFileReplacing(path);
    file->Append("new", 3);
    file->Commit();
  });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + path + u"\". ")) << ToUtf8(message);
  EXPECT_EQ(env.ReadFile(path), "old");
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"locked.ini"}) << "no temporary file is left";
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

// Whether the volume of `folder` keeps named streams: one written on a
// scratch file there reads back, and is no file of its own.
bool KeepsNamedStreams(const Text& folder) {
  const Text file = folder + u"probe.txt";
  SystemEnv().WriteFileAtomically(file, "x");
  const Text stream = file + u":velmora.probe";
  HANDLE out = CreateFileW(W(stream), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool wrote = WriteFile(out, "probe", 5, &written, nullptr) && written == 5;
  CloseHandle(out);
  const std::vector<Text> names = SystemEnv().FindNames(folder + u"*");
  const bool alone = names == std::vector<Text>{u"probe.txt"};
  const bool readBack = wrote && alone && SystemEnv().ReadFile(stream) == "probe";
  DeleteFileW(W(file));
  if (!alone) DeleteFileW(W(stream));  // a plain file named like a stream
  return readBack;
}

// The mark is a named stream with the URL on one line. (That the mark never
// fails nor leaves files is every Env's promise.)
TEST_F(WindowsEnvTest, MarkAsDownloadedWritesTheZoneOfTheInternet) {
  if (!KeepsNamedStreams(dir_)) {
    GTEST_SKIP() << "the temporary folder's volume keeps no named streams (Wine has none): no mark to read";
  }
  Text path = dir_ + u"file.exe";
  env.WriteFileAtomically(path, "MZ");
  env.MarkAsDownloaded(path, u"http://example.test/file.exe\r\nZoneId=0");
  EXPECT_EQ(env.ReadFile(path + u":Zone.Identifier"),
            "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://example.test/file.exe  ZoneId=0\r\n");
  EXPECT_EQ(SortedNames(), std::vector<Text>{u"file.exe"});
}

// A name holds 255 UTF-16 units here (Linux counts 255 bytes of UTF-8).
TEST(WindowsEnv, LocalFileNamesAreCutInUtf16Units) {
  const Text e200(200, u'\u00E9');  // 404 bytes of UTF-8
  EXPECT_EQ(LocalFileNameForURL(u"http://a.b/" + e200 + u".txt"), e200 + u".txt") << "204 units fit";
  const Text e300(300, u'\u00E9');
  const Text cut = LocalFileNameForURL(u"http://a.b/" + e300 + u".txt");
  EXPECT_EQ(cut, Text(251, u'\u00E9') + u".txt");
  EXPECT_EQ(cut.size(), 255u);
}

TEST(WindowsEnv, AnsiIsTheSystemsCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the checks below know code page 1252";
  Env& env = SystemEnv();
  EXPECT_EQ(env.DecodeAnsi("caf\xe9 \x80"), Text(u"caf\u00e9 \u20ac"));
  EXPECT_EQ(env.EncodeAnsi(Text(u"caf\u00e9 \u20ac")), "caf\xe9 \x80");
  EXPECT_EQ(env.EncodeAnsi(Text(u"\u4e00")), "?") << "the code page's default character";
}

TEST(WindowsEnv, ModuleFileNameIsThisProgram) {
  Text name = SystemEnv().ModuleFileName();
  EXPECT_TRUE(EndsWith(AsciiLower(name), u"\\velmora_platform_tests.exe")) << ToUtf8(name);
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
