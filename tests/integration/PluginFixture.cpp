#include "PluginFixture.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::integration {
namespace fs = std::filesystem;

const char kEnglishLanguageFile[] =
    "\xEF\xBB\xBF[Connect]\r\nGet URL\r\n[Add to bookmark]\r\nLoading \r\nLoading complete\r\n"
    "[%s] added to bookmark\r\nChoose Language\r\n[Save page]\r\n[Stop loading]\r\n";

std::wstring ModuleUnderTest() {
  std::string path;
  if (const char* env = std::getenv("VELMORA_TEST_MODULE"); env && *env) {
    path = env;
  } else {
    path = VELMORA_TEST_MODULE;
  }
  std::wstring wide(path.begin(), path.end());
  if (!wide.empty() && wide[0] == L'/') {
    // Wine maps the Unix root to drive Z:.
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    wide = L"Z:" + wide;
  }
  return wide;
}

std::wstring ModuleFileName() { return fs::path(ModuleUnderTest()).filename().wstring(); }

void PluginTest::SetUp() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(n, 0u);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)) && c != '.'; }, '_');
  dir_ = fs::path(temp) / ("velmora-it-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++counter) + "-" + name);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::error_code error;
  fs::copy_file(fs::path(ModuleUnderTest()), dir_ / ModuleFileName(),
                fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << "cannot copy the module " << fs::path(ModuleUnderTest()).string()
                      << ": " << error.message();
}

void PluginTest::TearDown() {
  Unload();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::wstring PluginTest::ModulePath() const { return (dir_ / ModuleFileName()).wstring(); }

WfxHost& PluginTest::Load() {
  host_ = std::make_unique<WfxHost>(ModulePath());
  EXPECT_TRUE(host_->Loaded()) << "LoadLibraryW failed, error " << host_->LoadError();
  EXPECT_TRUE(host_->MissingExports().empty());
  return *host_;
}

WfxHost& PluginTest::LoadAndInit() {
  WfxHost& host = Load();
  if (host.Loaded()) {
    EXPECT_EQ(host.Init(), 0);
  }
  return host;
}

std::unique_ptr<WfxHost> PluginTest::TryLoad() { return std::make_unique<WfxHost>(ModulePath()); }

void PluginTest::Unload() { host_.reset(); }

WfxHost& PluginTest::Host() { return *host_; }

void PluginTest::WriteModuleFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

std::string PluginTest::ReadModuleFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool PluginTest::ModuleFileExists(const std::string& name) const {
  return fs::exists(dir_ / name);
}

std::vector<std::string> PluginTest::ModuleFolderFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename() == ModuleFileName()) continue;
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmora::integration
