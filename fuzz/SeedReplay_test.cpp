// Runs one fuzz target's entry point over every seed in its folder, in the
// ordinary test run: the sanitizers of the native build stop the test at
// the first seed that shows a fault, and the seeds stay valid as the code
// under them changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(SeedReplayTest, EverySeedRunsClean) {
  const std::filesystem::path seeds(VELMORA_FUZZ_SEEDS);
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0u) << "no seeds in " << seeds;
}

}  // namespace
