// What every Env promises, written once and run on each platform against
// real files: the native unit tests link it with the POSIX Env, the Windows
// platform tests with the Windows one (tests/contract/EnvUnderTest.h).
// Cases only one platform can keep live in tests/platform/{posix,windows}/.
#include "frame/Env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/Error.h"
#include "tests/contract/EnvUnderTest.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ErrorText.h"

namespace velmora::contract {
namespace {

using testing_support::ErrorKindOf;
using testing_support::ErrorOf;

int Sign(int v) { return (v > 0) - (v < 0); }

class EnvTest : public ::testing::Test {
 protected:
  Text PathOf(const Text& name) const { return folder.Path() + name; }
  // A name in a folder of the scratch folder, joined by the system's separator.
  Text PathOf(const Text& inner, const Text& name) const { return folder.Path() + inner + folder.Path().back() + name; }

  Env& env = EnvUnderTest();
  ScratchFolder folder;
};

// --- Files ---------------------------------------------------------------

TEST_F(EnvTest, WriteFileAtomicallyWritesWholeFilesAndLeavesNoTemporary) {
  const Text path = PathOf(u"velmora.ini");
  EXPECT_FALSE(env.FileExists(path));
  env.WriteFileAtomically(path, "first\r\n");
  EXPECT_TRUE(env.FileExists(path));
  EXPECT_EQ(env.ReadFile(path), "first\r\n");
  const std::string binary("a\0b\xff", 4);
  env.WriteFileAtomically(path, binary);
  EXPECT_EQ(env.ReadFile(path), binary);
  env.WriteFileAtomically(path, "");
  EXPECT_EQ(env.ReadFile(path), "");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"velmora.ini"}) << "no temporary file is left";
}

TEST_F(EnvTest, ReplacingFileCommitsSmallAndLargeWrites) {
  const Text path = PathOf(u"download.bin");
  env.WriteFileAtomically(path, "old");
  std::string large(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + (i >> 8));
  std::string expected;
  {
    auto file = env.CreateFileReplacing(path);
    EXPECT_EQ(folder.SortedNames().size(), 2u) << "the temporary sibling exists at once";
    EXPECT_EQ(env.ReadFile(path), "old") << "the target stays until Commit";
    for (const size_t piece : {size_t{1}, size_t{100}, size_t{1} << 20, size_t{5}, size_t{2} << 20}) {
      const std::string part = large.substr(expected.size(), piece);
      file->Append(part.data(), part.size());
      expected += part;
    }
    file->Commit();
  }
  EXPECT_EQ(env.ReadFile(path), expected);
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"download.bin"});
}

TEST_F(EnvTest, AnAbandonedReplacingFileKeepsTheOldFileAndLeavesNoTemporary) {
  const Text path = PathOf(u"keep.bin");
  env.WriteFileAtomically(path, "old contents");
  {
    auto file = env.CreateFileReplacing(path);
    const std::string data(2 << 20, 'n');
    file->Append(data.data(), data.size());
    EXPECT_EQ(folder.SortedNames().size(), 2u) << "the temporary sibling exists while writing";
  }
  EXPECT_EQ(env.ReadFile(path), "old contents");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"keep.bin"});
  // Without an old file, an abandoned one leaves nothing at all.
  { env.CreateFileReplacing(PathOf(u"new.bin"))->Append("x", 1); }
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"keep.bin"});
}

TEST_F(EnvTest, ReplacingFileCreatesANewFile) {
  const Text path = PathOf(u"new.bin");
  auto file = env.CreateFileReplacing(path);
  file->Append("ab", 2);
  file->Append("c", 1);
  file->Commit();
  file.reset();
  EXPECT_EQ(env.ReadFile(path), "abc");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"new.bin"});
}

// --- Files that never replace another --------------------------------------

TEST_F(EnvTest, ACommitWithoutReplacingTakesAFreeName) {
  const Text path = PathOf(u"fresh.bin");
  auto file = env.CreateNewFile(path);
  file->Append("new body", 8);
  EXPECT_EQ(folder.SortedNames().size(), 1u) << "only the temporary sibling while writing";
  ASSERT_TRUE(file->CommitWithoutReplacing(path));
  file.reset();
  EXPECT_EQ(env.ReadFile(path), "new body");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"fresh.bin"});
}

TEST_F(EnvTest, ACommitWithoutReplacingLeavesATakenNameAndTriesAnother) {
  const Text taken = PathOf(u"taken.bin");
  env.WriteFileAtomically(taken, "the user's file");
  // Created for the taken name: what is there does not matter until the commit.
  auto file = env.CreateNewFile(taken);
  file->Append("download", 8);
  EXPECT_FALSE(file->CommitWithoutReplacing(taken));
  EXPECT_EQ(env.ReadFile(taken), "the user's file");
  EXPECT_EQ(folder.SortedNames().size(), 2u) << "the download waits in its temporary sibling";
  const Text other = PathOf(u"taken (1).bin");
  ASSERT_TRUE(file->CommitWithoutReplacing(other));
  file.reset();
  EXPECT_EQ(env.ReadFile(taken), "the user's file");
  EXPECT_EQ(env.ReadFile(other), "download");
  EXPECT_EQ(folder.SortedNames(), (std::vector<Text>{u"taken (1).bin", u"taken.bin"}));
}

TEST_F(EnvTest, AFileThatAppearedWhileWritingIsKept) {
  const Text path = PathOf(u"race.bin");
  auto first = env.CreateNewFile(path);
  auto second = env.CreateNewFile(path);
  first->Append("first", 5);
  second->Append("second", 6);
  ASSERT_TRUE(second->CommitWithoutReplacing(path));
  EXPECT_FALSE(first->CommitWithoutReplacing(path)) << "the name was free when the first began";
  first.reset();
  EXPECT_EQ(env.ReadFile(path), "second");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"race.bin"}) << "the abandoned one leaves nothing";
}

TEST_F(EnvTest, ANewFileBesideAReadOnlyOneIsWritten) {
  const Text locked = PathOf(u"locked.txt");
  env.WriteFileAtomically(locked, "locked");
  folder.SetReadOnly(locked, true);
  auto file = env.CreateNewFile(locked);
  file->Append("x", 1);
  EXPECT_FALSE(file->CommitWithoutReplacing(locked));
  ASSERT_TRUE(file->CommitWithoutReplacing(PathOf(u"locked (1).txt")));
  file.reset();
  EXPECT_EQ(env.ReadFile(locked), "locked");
  EXPECT_EQ(env.ReadFile(PathOf(u"locked (1).txt")), "x");
  folder.SetReadOnly(locked, false);
}

// --- Modification times -------------------------------------------------------

struct DateCase {
  const char* name;
  FileTime time;  // 100-nanosecond ticks since 1601, UTC
};
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

// 1601-01-01 to 1970-01-01 in ticks.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
constexpr FileTime Ticks(uint64_t ticks) {
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

const DateCase kDates[] = {
    // 2024-01-02 03:04:05 UTC, as a Last-Modified header gives it.
    {"WholeSecond", Ticks(kUnixEpochTicks + 1704164645ULL * 10000000)},
    {"WithFraction", Ticks(kUnixEpochTicks + 1704164645ULL * 10000000 + 1234500)},
    // 1969-12-31 23:59:59 UTC.
    {"BeforeTheUnixEpoch", Ticks(kUnixEpochTicks - 10000000)},
    // 2100-01-01 00:00:00 UTC: past 32-bit seconds.
    {"Past2038", Ticks(kUnixEpochTicks + 4102444800ULL * 10000000)},
};

class EnvDateTest : public EnvTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(EnvDateTest, ACommittedFileCarriesItsDate) {
  const DateCase& c = GetParam();
  const Text replaced = PathOf(u"replaced.bin");
  env.WriteFileAtomically(replaced, "old");
  {
    auto file = env.CreateFileReplacing(replaced);
    file->Append("body", 4);
    file->SetModifiedTime(c.time);
    file->Commit();
  }
  EXPECT_EQ(env.ReadFile(replaced), "body");
  const FileTime replacedTime = folder.ModifiedTime(replaced);
  EXPECT_EQ(replacedTime, c.time) << replacedTime.high << ":" << replacedTime.low;

  const Text fresh = PathOf(u"fresh.bin");
  {
    auto file = env.CreateNewFile(fresh);
    // The date is set before the last bytes: still the file's date at the end.
    file->SetModifiedTime(c.time);
    const std::string large(3 << 20, 'd');
    file->Append(large.data(), large.size());
    ASSERT_TRUE(file->CommitWithoutReplacing(fresh));
  }
  const FileTime freshTime = folder.ModifiedTime(fresh);
  EXPECT_EQ(freshTime, c.time) << freshTime.high << ":" << freshTime.low;
}

INSTANTIATE_TEST_SUITE_P(Dates, EnvDateTest, ::testing::ValuesIn(kDates), test::CaseName());

TEST_F(EnvTest, LongestNamesAreWrittenThroughAShortTemporaryName) {
  // 255 units (and bytes): the most a name holds, so no suffix would fit.
  // On Windows the full path is past MAX_PATH as well.
  const Text name = Text(251, u'l') + u".zip";
  const Text path = PathOf(name);
  env.WriteFileAtomically(path, "old");
  {
    auto file = env.CreateFileReplacing(path);
    file->Append("abandoned", 9);
    const std::vector<Text> names = folder.SortedNames();
    ASSERT_EQ(names.size(), 2u);
    const Text& temp = names[0] == name ? names[1] : names[0];
    EXPECT_TRUE(StartsWith(temp, u"~velmora-")) << ToUtf8(temp);
    EXPECT_LT(temp.size(), 40u) << ToUtf8(temp);
  }
  EXPECT_TRUE(env.FileExists(path));
  EXPECT_EQ(env.ReadFile(path), "old") << "an abandoned write keeps the old file";
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{name});

  env.WriteFileAtomically(path, "new");
  EXPECT_EQ(env.ReadFile(path), "new");
  const Text fresh = Text(251, u'f') + u"\u00e9.t";  // 255 bytes of UTF-8
  env.WriteFileAtomically(PathOf(fresh), "x");
  EXPECT_EQ(folder.SortedNames(), (std::vector<Text>{fresh, name}));
}

TEST_F(EnvTest, FileErrorsNameTheFileTheReasonAndTheKind) {
  const Text missing = PathOf(u"missing.ini");
  Text message = ErrorOf([&] { env.ReadFile(missing); });
  EXPECT_TRUE(StartsWith(message, u"Cannot open file \"" + missing + u"\". ")) << ToUtf8(message);
  EXPECT_GT(message.size(), missing.size() + 22) << "the system's reason follows";
  EXPECT_EQ(ErrorKindOf([&] { env.ReadFile(missing); }), ErrorKind::NotFound);

  // A folder that does not exist fails at once, before any byte is written.
  const Text inMissingFolder = PathOf(u"no-such-folder", u"velmora.ini");
  message = ErrorOf([&] { env.WriteFileAtomically(inMissingFolder, "x"); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + inMissingFolder + u"\". ")) << ToUtf8(message);
  message = ErrorOf([&] { env.CreateFileReplacing(inMissingFolder); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + inMissingFolder + u"\". ")) << ToUtf8(message);
  EXPECT_EQ(ErrorKindOf([&] { env.CreateFileReplacing(inMissingFolder); }), ErrorKind::NotFound);
  EXPECT_EQ(ErrorKindOf([&] { env.ReadFile(inMissingFolder); }), ErrorKind::NotFound);
  EXPECT_TRUE(folder.SortedNames().empty());
}

TEST_F(EnvTest, AFolderIsNoFile) {
  const Text sub = folder.MakeFolder(u"sub");
  const Text subAsFile = sub.substr(0, sub.size() - 1);
  EXPECT_FALSE(env.FileExists(subAsFile));
  EXPECT_FALSE(env.FileExists(PathOf(u"nothing")));
  // Reading it finds no file there, as for a name with no entry at all.
  const Text message = ErrorOf([&] { env.ReadFile(subAsFile); });
  EXPECT_TRUE(StartsWith(message, u"Cannot open file \"" + subAsFile + u"\". ")) << ToUtf8(message);
  EXPECT_EQ(ErrorKindOf([&] { env.ReadFile(subAsFile); }), ErrorKind::NotFound);
}

TEST_F(EnvTest, NamesWithCharactersBeyondAsciiAreKeptExactly) {
  std::vector<Text> names = {
      u"caf\u00e9.lng",                                // Latin-1
      u"\u00d6lig \u00df.txt",                         // upper case, sharp s
      u"\u0416\u0443\u0440\u043d\u0430\u043b.txt",     // Cyrillic
      u"\u65e5\u672c\u8a9e.htm",                       // CJK
      u"smile \U0001F600.bin",                         // beyond the BMP: a surrogate pair
  };
  for (const Text& name : names) env.WriteFileAtomically(PathOf(name), ToUtf8(name));
  {
    auto file = env.CreateFileReplacing(PathOf(names[2]));
    file->Append("new", 3);
    file->Commit();
  }
  for (const Text& name : names) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_TRUE(env.FileExists(PathOf(name)));
    EXPECT_EQ(env.ReadFile(PathOf(name)), name == names[2] ? "new" : ToUtf8(name));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder.SortedNames(), names);
  EXPECT_EQ(env.FindNames(PathOf(u"caf*")), std::vector<Text>{u"caf\u00e9.lng"});
}

TEST_F(EnvTest, FindNamesMatchesTheWildcardFoldersIncluded) {
  for (const Text name : {u"velmora_english.lng", u"velmora_de.lng", u"english.lng", u"velmora_notes.txt",
                          u"velmora_x.lng.bak", u"velmora_.lng"}) {
    env.WriteFileAtomically(PathOf(name), "x");
  }
  folder.MakeFolder(u"velmora_folder.lng");
  std::vector<Text> names = env.FindNames(PathOf(u"velmora_*.lng"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{u"velmora_.lng", u"velmora_de.lng", u"velmora_english.lng",
                                      u"velmora_folder.lng"}));
  EXPECT_TRUE(env.FindNames(PathOf(u"nothing_*.lng")).empty());
  EXPECT_TRUE(env.FindNames(PathOf(u"missing-folder", u"*.lng")).empty());
}

TEST_F(EnvTest, MarkAsDownloadedNeverFailsNorLeavesStrayFiles) {
  const Text path = PathOf(u"file.exe");
  env.WriteFileAtomically(path, "MZ");
  env.MarkAsDownloaded(path, u"http://example.test/file.exe\r\nZoneId=0");
  env.MarkAsDownloaded(PathOf(u"missing", u"file.exe"), u"http://example.test/");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"file.exe"});
  EXPECT_EQ(env.ReadFile(path), "MZ");
}

TEST_F(EnvTest, AReadOnlyFileIsNeverReplaced) {
  const Text path = PathOf(u"locked.txt");
  env.WriteFileAtomically(path, "old");
  folder.SetReadOnly(path, true);
  EXPECT_EQ(ErrorKindOf([&] { env.WriteFileAtomically(path, "new"); }), ErrorKind::Io);
  // Refused at once, before anything is written.
  EXPECT_EQ(ErrorKindOf([&] { env.CreateFileReplacing(path); }), ErrorKind::Io);
  const Text message = ErrorOf([&] { env.CreateFileReplacing(path); });
  EXPECT_TRUE(StartsWith(message, u"Cannot create file \"" + path + u"\". ")) << ToUtf8(message);
  EXPECT_EQ(env.ReadFile(path), "old");
  EXPECT_EQ(folder.SortedNames(), std::vector<Text>{u"locked.txt"});
  folder.SetReadOnly(path, false);
}

TEST_F(EnvTest, TheTemporaryFolderIsAFolder) {
  const Text folder = env.TemporaryFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.find_last_of(u"\\/"), folder.size() - 1) << "ends with its separator: " << ToUtf8(folder);
  EXPECT_FALSE(env.FileExists(folder)) << "a folder is no file";
  EXPECT_FALSE(env.FindNames(folder + u"*").empty()) << "it exists and holds something (this test's scratch folder)";
}

TEST_F(EnvTest, ModuleFileNameNamesAnExistingFile) {
  const Text name = env.ModuleFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(env.FileExists(name)) << ToUtf8(name);
}

// --- Texts ---------------------------------------------------------------

TEST(EnvTexts, CompareNamesIgnoresCaseAndOrdersAsAUserExpects) {
  const Env& env = EnvUnderTest();
  struct Case {
    Text a, b;
    int sign;
  };
  for (const Case& c : std::vector<Case>{{u"abc", u"ABC", 0},
                                         {u"ABC.html", u"abc.HTML", 0},
                                         {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 0},
                                         {u"a", u"B", -1},
                                         {u"ab", u"abc", -1},
                                         {u"", u"", 0},
                                         {u"[Connect]", u"Choose Language", -1},
                                         {u"Choose Language", u"http://a.test/", -1}}) {
    EXPECT_EQ(Sign(env.CompareNames(c.a, c.b)), c.sign) << ToUtf8(c.a) << " / " << ToUtf8(c.b);
    EXPECT_EQ(Sign(env.CompareNames(c.b, c.a)), -c.sign) << ToUtf8(c.b) << " / " << ToUtf8(c.a);
  }
  // Not a letter pair: never folded into one name.
  EXPECT_NE(env.CompareNames(u"\u00D7", u"\u00F7"), 0);
}

TEST(EnvTexts, NameSortKeysOrderAsCompareNames) {
  const Env& env = EnvUnderTest();
  const std::vector<Text> names = {u"",          u"a",         u"A",          u"b",          u"B",
                                   u"\u00e9",    u"\u00c9",    u"e",          u"ab",         u"abc",
                                   u"a-b",       u"a.b",       u"[Connect]",  u"Choose Language",
                                   u"1",         u"10",        u"2",          u"z",          u"Z",
                                   u"\u00d6lig", u"ozean",     u"index.html", u"Index.HTML", u"\u65e5\u672c",
                                   // Names whose keys take more room than most.
                                   Text(400, u'a'), Text(400, u'A'), Text(399, u'a'), Text(400, u'a') + u"b",
                                   Text(300, u'\u00e9') + u"x"};
  for (const Text& a : names) {
    for (const Text& b : names) {
      const std::string keyA = env.NameSortKey(a), keyB = env.NameSortKey(b);
      EXPECT_EQ(Sign(keyA.compare(keyB)), Sign(env.CompareNames(a, b))) << ToUtf8(a) << " / " << ToUtf8(b);
    }
  }
}

TEST(EnvTexts, AnsiRoundTripsAscii) {
  const Env& env = EnvUnderTest();
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(env.EncodeAnsi(env.DecodeAnsi(ascii)), ascii);
  EXPECT_EQ(env.DecodeAnsi(ascii), FromUtf8(ascii));
  EXPECT_EQ(env.DecodeAnsi(""), u"");
  EXPECT_EQ(env.EncodeAnsi(u""), "");
}

TEST(EnvTexts, TextConvertersForTheWebsEncodings) {
  const Env& env = EnvUnderTest();
  struct Case {
    const char* encoding;
    std::string bytes;
    Text text;
  };
  for (const Case& c : std::vector<Case>{
           {"Shift_JIS", "\x93\xFA\x96\x7B", u"\u65e5\u672c"},
           {"EUC-KR", "\xC7\xD1\xB1\xB9", u"\ud55c\uad6d"},
           {"Big5", "\xA4\xA4\xA4\xE5", u"\u4e2d\u6587"},
           {"GBK", "\xD6\xD0\xCE\xC4", u"\u4e2d\u6587"},
           {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
           {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
           {"ISO-8859-7", "\xC5\xEB\xEB\xDC\xE4\xE1", u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"},
       }) {
    SCOPED_TRACE(c.encoding);
    const auto converter = env.NewTextConverter(c.encoding);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->Decode("a " + c.bytes), u"a " + c.text);
    std::string bytes;
    EXPECT_TRUE(converter->Encode(c.text, bytes));
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(converter->Decode(""), u"");
  }
  std::string bytes;
  EXPECT_FALSE(env.NewTextConverter("KOI8-R")->Encode(u"\u65e5", bytes)) << "no bytes for it in KOI8-R";
  EXPECT_EQ(env.NewTextConverter("x-no-such-encoding"), nullptr);
}

TEST(EnvTexts, DecimalSeparatorIsOneOfTheUsualTwo) {
  const char16_t separator = EnvUnderTest().DecimalSeparator();
  EXPECT_TRUE(separator == u'.' || separator == u',') << int(separator);
}

// --- Time ----------------------------------------------------------------

TEST(EnvTime, NowIsAPlausibleLocalTime) {
  const LocalDateTime now = EnvUnderTest().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12) << now.month;
  EXPECT_TRUE(now.day >= 1 && now.day <= 31) << now.day;
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23) << now.hour;
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999) << now.millisecond;
}

TEST(EnvTime, DosTimesBecomeUtcFileTimesOfTheSameMoment) {
  const auto ticks = [](uint16_t dosDate, uint16_t dosTime) {
    const FileTime time = EnvUnderTest().LocalDosTimeToUtc(dosDate, dosTime);
    return static_cast<int64_t>((uint64_t{time.high} << 32) | time.low);
  };
  constexpr int64_t kSecond = 10000000;
  // 2024-03-05 13:45:30 and 14:45:30 local time, far from any clock change.
  const auto dosDate = static_cast<uint16_t>(((2024 - 1980) << 9) | (3 << 5) | 5);
  const int64_t first = ticks(dosDate, static_cast<uint16_t>((13 << 11) | (45 << 5) | (30 / 2)));
  const int64_t second = ticks(dosDate, static_cast<uint16_t>((14 << 11) | (45 << 5) | (30 / 2)));
  EXPECT_EQ(second - first, 3600 * kSecond);
  // The same wall time read as UTC; the local one is at most a time zone away.
  constexpr int64_t kSameFieldsInUtc = 133541199300000000;
  EXPECT_LE(first - kSameFieldsInUtc, 14 * 3600 * kSecond);
  EXPECT_GE(first - kSameFieldsInUtc, -14 * 3600 * kSecond);
  EXPECT_EQ(first % kSecond, 0);
}

}  // namespace
}  // namespace velmora::contract
