// The plugin base: what its constructor reads and writes in the module's
// folder, and the two dialogs through the host's request callback.
#include "frame/WfxPlugin.h"

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "frame/Error.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::AttachHost;
using testing::ModuleEnv;
using testing_support::Answer;
using testing_support::CallbackRecorder;
using testing::StubPlugin;
using testing::TempFolder;

class PluginBaseTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ModuleEnv env{folder};
  CallbackRecorder host;
};

TEST_F(PluginBaseTest, ConstructorFindsFolderAndWritesEnglishFiles) {
  StubPlugin plugin(env);
  EXPECT_EQ(plugin.PathExe, folder.TextPath(""));
  EXPECT_EQ(plugin.ini->IniFilePath(), folder.TextPath("") + u"velmora.ini");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"english.lng", "velmora_english.lng"}));
  EXPECT_EQ(plugin.Strings->Get(kTextConnect), u"[Connect]");
}

TEST_F(PluginBaseTest, ConstructorReadsTheChosenLanguage) {
  folder.Write("velmora.ini", "language=velmora_de\r\n");
  folder.Write("velmora_de.lng", "[Verbinden]\r\n");
  StubPlugin plugin(env);
  EXPECT_EQ(plugin.Strings->Get(kTextConnect), u"[Verbinden]");
  EXPECT_FALSE(folder.Exists("english.lng"));
}

TEST_F(PluginBaseTest, UnreadableSettingsOrLanguageFailTheConstructor) {
  folder.Write("velmora.ini", "\xEF\xBB\xBF" "Language=de\xFF\r\n");
  EXPECT_THROW(StubPlugin plugin(env), Error);
  folder.Write("velmora.ini", "Language=de\r\n");
  folder.Write("de.lng", "\xEF\xBB\xBF\xC3");
  EXPECT_THROW(StubPlugin plugin(env), Error);
}

TEST_F(PluginBaseTest, ShowMessagePassesEmptyTitleAsEmptyString) {
  StubPlugin plugin(env);
  AttachHost(host, plugin, 42);
  plugin.TCShowMessage(u"", u"Something failed");
  ASSERT_EQ(host.Requests().size(), 1u);
  const auto call = host.Requests()[0];
  EXPECT_EQ(call.pluginNr, 42);
  EXPECT_EQ(call.type, wfx::RT_MsgOK);
  EXPECT_FALSE(call.titleNull);
  EXPECT_EQ(call.title, u"");
  EXPECT_EQ(call.text, u"Something failed");
  EXPECT_EQ(call.maxLen, wfx::kInputBufferSize);
}

TEST_F(PluginBaseTest, DialogsBeforeTheHostCallbacksDoNothing) {
  StubPlugin plugin(env);
  plugin.TCShowMessage(u"t", u"m");
  Text value = u"kept";
  EXPECT_FALSE(plugin.Input(u"t", u"q", value, wfx::RT_URL));
  EXPECT_EQ(value, u"kept");
}

struct InputCase {
  const char* name;
  Text initial;
  Answer answer;
  bool result;
  Text value;       // Text afterwards
  Text bufferIn;    // what the host found in the buffer
};
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class InputTest : public PluginBaseTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputTest, CopiesTheBufferBack) {
  const InputCase& c = GetParam();
  StubPlugin plugin(env);
  AttachHost(host, plugin);
  host.QueueAnswer(c.answer);
  Text value = c.initial;
  EXPECT_EQ(plugin.Input(u"Title", u"Question", value, wfx::RT_URL), c.result);
  EXPECT_EQ(value, c.value);
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].type, wfx::RT_URL);
  EXPECT_EQ(host.Requests()[0].title, u"Title");
  EXPECT_EQ(host.Requests()[0].text, u"Question");
  EXPECT_EQ(host.Requests()[0].maxLen, 256);
  EXPECT_EQ(host.Requests()[0].prefill, c.bufferIn);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InputTest,
    ::testing::Values(
        InputCase{"Confirmed", u"http://old", Answer{true, u"http://new"}, true, u"http://new",
                  u"http://old"},
        InputCase{"CancelLeavesText", u"http://old", Answer{false, std::nullopt}, false, u"http://old",
                  u"http://old"},
        // After a cancel the text is whatever the host left in the buffer.
        InputCase{"CancelAfterTyping", u"a", Answer{false, u"typed"}, false, u"typed", u"a"},
        InputCase{"EmptyAnswer", u"x", Answer{true, u""}, true, u"", u"x"},
        InputCase{"FullAnswer", u"", Answer{true, Text(255, u'w')}, true, Text(255, u'w'), u""},
        // No terminator at all: all 256 units are the answer.
        InputCase{"NoTerminator", u"", Answer{true, Text(256, u'z'), true}, true, Text(256, u'z'), u""},
        // A pre-filled text too long for the buffer is cut to 255 units.
        InputCase{"LongPrefillIsCut", Text(300, u'p'), Answer{false, std::nullopt}, false, Text(255, u'p'),
                  Text(255, u'p')}),
    test::CaseName());

TEST_F(PluginBaseTest, LaterCallbacksReplaceEarlierOnes) {
  // Every recorder receives the calls of every set; the set a call came
  // through tells which callbacks the plugin held.
  StubPlugin plugin(env);
  AttachHost(host, plugin, 1, 0);
  plugin.TCShowMessage(u"a", u"1");
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].callbackSet, 0);
  EXPECT_EQ(host.Requests()[0].pluginNr, 1);
  host.Clear();

  AttachHost(host, plugin, 2, 1);
  plugin.TCShowMessage(u"b", u"2");
  Text value = u"x";
  plugin.Input(u"t", u"q", value, wfx::RT_URL);
  plugin.ReportProgress(u"source", u"target", 50);
  ASSERT_EQ(host.Requests().size(), 2u);
  for (const auto& call : host.Requests()) {
    EXPECT_EQ(call.callbackSet, 1) << "a question through the first callbacks";
    EXPECT_EQ(call.pluginNr, 2);
  }
  ASSERT_EQ(host.ProgressCalls().size(), 1u);
  EXPECT_EQ(host.ProgressCalls()[0].callbackSet, 1) << "a report through the first callbacks";
  EXPECT_EQ(host.ProgressCalls()[0].pluginNr, 2);
}

}  // namespace
}  // namespace velmora
