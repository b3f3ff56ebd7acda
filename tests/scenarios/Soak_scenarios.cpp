// The fault soak: hundreds of downloads from a server that cuts, resets,
// stalls and shortens its answers at random. Every copy must end with the
// whole file or with nothing new under its name, and the host must not grow
// while it goes on. One seed chooses the sizes, the cancels and the
// server's faults, so every run with the same seed asks the same: a fixed
// one, or VELMORA_SOAK_SEED to try others. The run prints its seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

constexpr int kDownloads = 300;
constexpr uint64_t kMostGrowthBytes = 4 << 20;
constexpr uint64_t kMostGrowthHandles = 4;

constexpr size_t kLargest = 300000;
// A stalled answer stays silent this long, thirty times the stall limit: the
// limit always ends the stall, never the server, so each download's end
// follows from the seed alone. (An answer the server ends itself is the
// "close" fault.)
constexpr int kStallMs = 30000;

// What a target name holds: an old text, or a whole fault file of a size.
struct Content {
  std::string old;
  size_t size = 0;
};

// VELMORA_SOAK_SEED when set, else the fixed seed.
unsigned SoakSeed() {
  if (const char* given = std::getenv("VELMORA_SOAK_SEED"); given && *given) {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return 20261216;
}

// Fault files of every size are beginnings of the same pattern.
bool Holds(const fs::path& file, const Content& content, const std::string& pattern) {
  const std::string bytes = ReadBytes(file);
  return content.old.empty() ? bytes.size() == content.size && pattern.compare(0, bytes.size(), bytes) == 0
                             : bytes == content.old;
}

void FaultSoak(PluginDriver& d, const TestServer& s) {
  const StallLimit stallLimit(1);
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/index.htm");
  Visit(d, page);
  const fs::path out = d.ScratchDir();
  const unsigned seed = SoakSeed();
  std::printf("fault soak: seed %u (VELMORA_SOAK_SEED=%u asks the same again)\n", seed, seed);
  std::fflush(stdout);
  SCOPED_TRACE("fault soak seed " + std::to_string(seed) + " (VELMORA_SOAK_SEED asks the same again)");
  std::mt19937 rng(seed);
  std::map<std::string, Content> expected;
  const std::string pattern = FaultFileBytes(kLargest);
  // The server chooses a download's faults from the seed, its key and the
  // try: keys made of the seed replay. Each soak of this process has keys
  // of its own, as the server counts the tries of a key for its whole life.
  static int soaks = 0;
  const std::string run = "soak-" + std::to_string(seed) + "-" + std::to_string(++soaks);
  int whole = 0, failed = 0, cancelled = 0;
  HostCounts afterFirstHundred;
  const auto started = std::chrono::steady_clock::now();

  for (int i = 0; i < kDownloads; ++i) {
    const size_t n = std::uniform_int_distribution<size_t>(0, kLargest)(rng);
    const std::string name = "f" + std::to_string(i % 7) + ".bin";
    if (rng() % 4 == 0) {
      expected[name] = {"old " + std::to_string(i), 0};
      WriteBytes(out / name, expected[name].old);
    }
    const bool cancel = rng() % 25 == 0;
    const std::string link = "/random/" + std::to_string(n) + "/seed=" + std::to_string(seed) + "&key=" + run +
                             "-" + std::to_string(i) + "&stall=" + std::to_string(kStallMs) + "&faulty=4&weights=10:5:5:1:4/" + name;
    d.ClearRecords();
    d.SetProgressAnswer(cancel ? 1 : 0);
    d.StatusInfo(kRoot + page, 0, 2);
    const auto one = std::chrono::steady_clock::now();
    // The file the host proposes and may replace: the entry's own name.
    const int result = d.GetFile(kRoot + page + u"\\" + U(link), d.HostPath(out / name), kCopyOverwrite);
    if (std::getenv("VELMORA_SOAK_TRACE")) {
      std::printf("%d: %d in %lld ms\n", i, result, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - one).count()));
    }
    d.StatusInfo(kRoot + page, 1, 2);
    d.SetProgressAnswer(0);

    const std::string context = "download " + std::to_string(i) + " of " + std::to_string(n) + " bytes";
    if (cancel) {
      // Cancelled at the first report; a download that failed before any
      // report came is an error as usual.
      EXPECT_TRUE(result == kFileUserAbort || (result == kFileReadError && d.Progresses().empty()))
          << context << ": " << result;
    } else {
      EXPECT_TRUE(result == kFileOk || result == kFileReadError) << context << ": " << result;
    }
    if (result == kFileOk) {
      ++whole;
      expected[name] = {std::string(), n};
      EXPECT_TRUE(Messages(d).empty()) << context;
    } else {
      (result == kFileUserAbort ? cancelled : failed) += 1;
      EXPECT_EQ(Messages(d).size(), result == kFileUserAbort ? 0u : 1u) << context;
    }
    // The folder holds exactly the expected files, this one byte for byte.
    EXPECT_EQ(FilesIn(out), expected.size()) << context << ": a temporary file stayed behind";
    if (expected.count(name)) {
      ASSERT_TRUE(Holds(out / name, expected[name], pattern)) << context << ": " << name << " is not what it should be";
    }
    if (i + 1 == 100) afterFirstHundred = d.Counts();
  }
  for (const auto& [file, content] : expected) {
    EXPECT_TRUE(Holds(out / file, content, pattern)) << file << " is not what it should be at the end";
  }
  const HostCounts atEnd = d.Counts();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::printf("fault soak (seed %u): %d whole, %d failed, %d cancelled in %lld s; memory %llu -> %llu bytes, "
              "handles %llu -> %llu\n",
              seed, whole, failed, cancelled, static_cast<long long>(seconds.count()),
              static_cast<unsigned long long>(afterFirstHundred.memoryBytes),
              static_cast<unsigned long long>(atEnd.memoryBytes),
              static_cast<unsigned long long>(afterFirstHundred.handles),
              static_cast<unsigned long long>(atEnd.handles));
  EXPECT_GT(whole, kDownloads / 2);
  EXPECT_GT(failed, 0) << "the faults should beat the resumes now and then";
  EXPECT_LE(atEnd.memoryBytes, afterFirstHundred.memoryBytes + kMostGrowthBytes);
  EXPECT_LE(atEnd.handles, afterFirstHundred.handles + kMostGrowthHandles);
}

}  // namespace

void AddSoakScenarios(std::vector<Scenario>& table) { table.push_back({"FaultSoak", FaultSoak}); }

}  // namespace velmora::scenarios
