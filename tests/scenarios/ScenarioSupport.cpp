#include "ScenarioSupport.h"

#include <algorithm>

#include <fstream>
#include <iterator>

namespace velmora::scenarios {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path SiteDir() { return std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / "site"; }

Exec ConnectTo(PluginDriver& driver, const U16& url, const U16& connect) {
  driver.Answer(true, url);
  return driver.Execute(kRoot + connect);
}

Listing Visit(PluginDriver& driver, const U16& url, const U16& connect) {
  const Exec opened = ConnectTo(driver, url, connect);
  EXPECT_EQ(opened.result, kExecSymlink);
  EXPECT_EQ(opened.buffer, kRoot + url);
  return driver.List(opened.buffer);
}

void CopyFolder(PluginDriver& d, const U16& path, const std::filesystem::path& local, size_t depth, Walk& walk) {
  constexpr uint32_t kDirectory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
  std::filesystem::create_directories(local);
  const Listing listing = d.List(path);
  ++walk.folders;
  walk.listed += listing.valid ? 1 : 0;
  walk.deepest = std::max(walk.deepest, depth);
  for (const Entry& entry : listing.entries) {
    if (entry.attributes & kDirectory) {
      CopyFolder(d, path + u"\\" + entry.name, local / Utf8(entry.name), depth + 1, walk);
    } else {
      ++walk.files;
      walk.failed += d.GetFile(path + u"\\" + entry.name, d.CopyTarget(local, entry.name)) == kFileOk ? 0 : 1;
    }
  }
}

::testing::AssertionResult InOrder(const std::vector<U16>& names,
                                   const std::vector<U16>& expected) {
  size_t at = 0;
  for (const U16& name : names) {
    if (at < expected.size() && name == expected[at]) ++at;
  }
  if (at == expected.size()) return ::testing::AssertionSuccess();
  std::string listed;
  for (const U16& name : names) listed += " \"" + Utf8(name) + "\"";
  return ::testing::AssertionFailure()
         << "\"" << Utf8(expected[at]) << "\" missing or out of order in:" << listed;
}

size_t RequestsSeen(const TestServer& server, const std::string& requestLine) {
  const std::optional<size_t> seen = server.Received(requestLine);
  EXPECT_TRUE(seen.has_value()) << "the test server keeps no request log (VELMORA_TEST_REQUEST_LOG)";
  return seen.value_or(0);
}

std::vector<Request> Messages(const PluginDriver& driver) {
  std::vector<Request> shown;
  for (const Request& request : driver.Requests()) {
    if (request.type == kRequestMessage) shown.push_back(request);
  }
  return shown;
}

std::string MessageTexts(const PluginDriver& driver) {
  std::string texts;
  for (const Request& message : Messages(driver)) texts += Utf8(message.text) + "\n";
  return texts;
}

}  // namespace velmora::scenarios
