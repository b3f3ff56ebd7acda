// The frame's exports as the host calls them: the default root name within
// its buffer, FsInitW and its callbacks, the status calls, and the inert
// ANSI forms.
#include <windows.h>

#include <cstring>
#include <functional>

#include "PluginFixture.h"

namespace velmora::integration {
namespace {

using harness::WfxExports;

class ExportsTest : public PluginTest {};

struct RootNameCase {
  int size;
  std::string name;
};
void PrintTo(const RootNameCase& c, std::ostream* out) { *out << "size " << c.size; }

class RootNameTest : public PluginTest,
                     public ::testing::WithParamInterface<std::tuple<RootNameCase, bool>> {};

TEST_P(RootNameTest, WritesTheNameCutToTheBufferAndNothingBeyond) {
  const auto& [c, init] = GetParam();
  WfxHost& host = init ? LoadAndInit() : Load();
  harness::RootNameResult r = host.RootName(c.size);
  EXPECT_TRUE(r.terminated);
  EXPECT_EQ(r.name, c.name);
  EXPECT_TRUE(r.guardIntact) << "wrote past a buffer of " << c.size << " bytes";
  EXPECT_EQ(host.Callbacks().TotalCalls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RootNameTest,
    ::testing::Combine(::testing::Values(RootNameCase{1, ""}, RootNameCase{2, "V"},
                                         RootNameCase{4, "Vel"}, RootNameCase{7, "Velmor"},
                                         RootNameCase{8, "Velmora"}, RootNameCase{9, "Velmora"},
                                         RootNameCase{260, "Velmora"},
                                         RootNameCase{4096, "Velmora"}),
                       ::testing::Bool()),
    [](const auto& info) {
      return "Size" + std::to_string(std::get<0>(info.param).size) +
             (std::get<1>(info.param) ? "AfterInit" : "BeforeInit");
    });

TEST_F(ExportsTest, RootNameWithSizeOneWritesOnlyTheZero) {
  harness::RootNameResult r = Load().RootName(1);
  ASSERT_EQ(r.bytes.size(), 1u);
  EXPECT_EQ(r.bytes[0], 0);
  EXPECT_TRUE(r.guardIntact);
}

TEST_F(ExportsTest, RootNameWithSizeZeroWritesNothing) {
  harness::RootNameResult r = Load().RootName(0);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_TRUE(r.guardIntact) << "a buffer of size 0 was written";
}

TEST_F(ExportsTest, InitAnswersZeroAndCallsNoCallback) {
  WfxHost& host = Load();
  EXPECT_EQ(host.Init(1), 0);
  EXPECT_EQ(host.Init(1), 0) << "a second FsInitW";
  EXPECT_EQ(host.Callbacks().TotalCalls(), 0u);
}

TEST_F(ExportsTest, SecondInitSwapsTheCallbacksAndPluginNumber) {
  WfxHost& host = Load();
  ASSERT_EQ(host.Init(5, 0), 0);
  ASSERT_EQ(host.Init(9, 1), 0);
  // "[Connect]" asks for a URL; the cancelled question leaves the plugin.
  host.Callbacks().Cancel();
  harness::ExecResult r = host.Execute(L"\\[Connect]");
  EXPECT_TRUE(r.guardIntact);
  ASSERT_EQ(host.Callbacks().Requests().size(), 1u);
  const harness::RequestCall ask = host.Callbacks().Requests()[0];
  EXPECT_EQ(ask.callbackSet, 1) << "the question went to the callback of the first FsInitW";
  EXPECT_EQ(ask.pluginNr, 9);
  EXPECT_EQ(ask.type, harness::kRequestUrl);
  EXPECT_EQ(ask.maxLen, 256);
  EXPECT_FALSE(ask.titleNull || ask.textNull || ask.bufferNull);
}

// Status calls: only (end, copy of several files) has an effect inside the
// plugin; none calls back, writes or disturbs what follows.
class StatusInfoTest : public PluginTest,
                       public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(StatusInfoTest, AnswersEveryPairQuietly) {
  WfxHost& host = LoadAndInit();
  const auto [phase, operation] = GetParam();
  host.StatusInfo(L"\\", phase, operation);
  host.StatusInfo(L"\\http://127.0.0.1/", phase, operation);
  EXPECT_EQ(host.Callbacks().TotalCalls(), 0u);
  EXPECT_EQ(host.RootName(64).name, "Velmora");
  Unload();
  EXPECT_FALSE(ModuleFileExists("velmora.ini"));
}

INSTANTIATE_TEST_SUITE_P(Pairs, StatusInfoTest,
                         ::testing::Values(std::pair{harness::kStatusStart, harness::kStatusOpGetMulti},
                                           std::pair{harness::kStatusEnd, harness::kStatusOpGetMulti},
                                           std::pair{harness::kStatusEnd, 2},
                                           std::pair{harness::kStatusStart, 1},
                                           std::pair{7, -1}),
                         [](const auto& info) {
                           const int op = info.param.second;
                           return "Phase" + std::to_string(info.param.first) + "Operation" +
                                  (op < 0 ? "Minus" : "") + std::to_string(op < 0 ? -op : op);
                         });

// The buffers handed to the ANSI forms, filled with a pattern behind their
// texts, so that any write shows.
struct AnsiBuffers {
  char path[MAX_PATH];
  char local[MAX_PATH];
  char verb[16];
  WIN32_FIND_DATAA find;
  unsigned char remoteInfo[64];
  HICON icon;
};

void Fill(AnsiBuffers& b) {
  std::memset(&b, 0xA5, sizeof b);
  std::strcpy(b.path, "\\[Connect]");
  std::strcpy(b.local, "C:\\velmora-never-written.txt");
  std::strcpy(b.verb, "open");
}

int __stdcall AnsiProgress(int, const char*, const char*, int) {
  ADD_FAILURE() << "an ANSI callback was called";
  return 0;
}
void __stdcall AnsiLog(int, int, const char*) { ADD_FAILURE() << "an ANSI callback was called"; }
BOOL __stdcall AnsiRequest(int, int, const char*, const char*, char*, int) {
  ADD_FAILURE() << "an ANSI callback was called";
  return FALSE;
}

struct AnsiCase {
  const char* name;
  std::function<intptr_t(const WfxExports&, AnsiBuffers&)> call;
  intptr_t expected;
};
void PrintTo(const AnsiCase& c, std::ostream* out) { *out << c.name; }

const AnsiCase kAnsiCases[] = {
    {"FsInit",
     [](const WfxExports& api, AnsiBuffers&) -> intptr_t {
       return api.FsInit(3, &AnsiProgress, &AnsiLog, &AnsiRequest);
     },
     -1},
    {"FsFindFirst",
     [](const WfxExports& api, AnsiBuffers& b) {
       return reinterpret_cast<intptr_t>(api.FsFindFirst("\\", &b.find));
     },
     0},
    {"FsFindNext",
     [](const WfxExports& api, AnsiBuffers& b) -> intptr_t {
       return api.FsFindNext(reinterpret_cast<HANDLE>(1), &b.find);
     },
     0},
    {"FsExecuteFile",
     [](const WfxExports& api, AnsiBuffers& b) -> intptr_t {
       return api.FsExecuteFile(nullptr, b.path, b.verb);
     },
     1},
    {"FsDeleteFile",
     [](const WfxExports& api, AnsiBuffers& b) -> intptr_t { return api.FsDeleteFile(b.path); },
     0},
    {"FsGetFile",
     [](const WfxExports& api, AnsiBuffers& b) -> intptr_t {
       return api.FsGetFile(b.path, b.local, 0, b.remoteInfo);
     },
     0},
    {"FsStatusInfo",
     [](const WfxExports& api, AnsiBuffers& b) -> intptr_t {
       api.FsStatusInfo(b.path, 1, 3);
       return 0;
     },
     0},
    {"FsExtractCustomIcon",
     [](const WfxExports& api, AnsiBuffers& b) -> intptr_t {
       return api.FsExtractCustomIcon(b.path, 0, &b.icon);
     },
     0},
};

class AnsiExportTest : public PluginTest,
                       public ::testing::WithParamInterface<std::tuple<AnsiCase, bool>> {};

TEST_P(AnsiExportTest, ReturnsItsFixedValueAndTouchesNothing) {
  const auto& [c, init] = GetParam();
  WfxHost& host = init ? LoadAndInit() : Load();
  ASSERT_TRUE(host.Loaded());
  AnsiBuffers buffers;
  Fill(buffers);
  unsigned char before[sizeof buffers];
  std::memcpy(before, &buffers, sizeof buffers);
  EXPECT_EQ(c.call(host.Api(), buffers), c.expected);
  EXPECT_EQ(std::memcmp(before, &buffers, sizeof buffers), 0) << c.name << " wrote a buffer";
  EXPECT_EQ(host.Callbacks().TotalCalls(), 0u);
  Unload();
  EXPECT_FALSE(ModuleFileExists("velmora.ini"));
}

INSTANTIATE_TEST_SUITE_P(Stubs, AnsiExportTest,
                         ::testing::Combine(::testing::ValuesIn(kAnsiCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "AfterInit" : "BeforeInit");
                         });

TEST_F(ExportsTest, DownloadsMayRunInTheBackground) {
  WfxHost& host = Load();
  ASSERT_NE(host.Api().FsGetBackgroundFlags, nullptr);
  EXPECT_EQ(host.Api().FsGetBackgroundFlags(), 1) << "BG_DOWNLOAD";
}

TEST_F(ExportsTest, AnsiInitKeepsTheUnicodeCallbacks) {
  WfxHost& host = Load();
  ASSERT_EQ(host.Init(4, 0), 0);
  EXPECT_EQ(host.Api().FsInit(8, &AnsiProgress, &AnsiLog, &AnsiRequest), -1);
  host.Callbacks().Cancel();
  host.Execute(L"\\[Connect]");
  ASSERT_EQ(host.Callbacks().Requests().size(), 1u);
  EXPECT_EQ(host.Callbacks().Requests()[0].callbackSet, 0);
  EXPECT_EQ(host.Callbacks().Requests()[0].pluginNr, 4);
}

}  // namespace
}  // namespace velmora::integration
