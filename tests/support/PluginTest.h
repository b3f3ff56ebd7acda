// The fixture of the in-process tests of the plugin object: a module folder
// and a copy folder in /tmp, a scripted web, and the object driven as the
// file manager drives it. A small site is served at http://site.test/.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/InProcessHost.h"
#include "tests/support/PluginEnv.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TestSupport.h"

namespace velmora::testing_support {

class PluginTest : public ::testing::Test {
 protected:
  static constexpr char16_t kIndex[] = u"http://site.test/index.htm";
  static constexpr char16_t kAbout[] = u"http://site.test/about.htm";
  static constexpr char16_t kReadme[] = u"http://site.test/files/readme.txt";
  static constexpr char kIndexHtml[] =
      "<html><body><a href=\"about.htm\">About</a> <a href=\"files/readme.txt\">Readme</a>"
      " <a href=\"mailto:me@site.test\">Mail</a></body></html>";
  static constexpr char kAboutHtml[] = "<html><body><a href=\"index.htm\">Home</a></body></html>";

  PluginTest() {
    web.Answer(AsSent(kIndex), ScriptedResponse::Page(kIndexHtml));
    web.Answer(AsSent(kAbout), ScriptedResponse::Page(kAboutHtml));
    web.Answer(AsSent(kReadme), ScriptedResponse::Status(200, "read me\n"));
  }

  // Loads the module anew (FsInitW included): the state on disk stays.
  InProcessHost& Load() {
    host.reset();
    host = std::make_unique<InProcessHost>(env);
    return *host;
  }
  // The same for a host that shows the progress of page fetches, as the
  // Windows file managers do (and calls back from inside its reports).
  InProcessHost& LoadForAHostShowingFetchProgress() {
    host.reset();
    HostStyle style = HostStyle::OfThisPlatform();
    style.showsFetchProgress = true;
    host = std::make_unique<InProcessHost>(env, 1, style);
    return *host;
  }
  CallbackRecorder& Callbacks() const { return host->Callbacks(); }
  TVelmoraPlugin& Plugin() const { return host->Plugin(); }

  // "[Connect]" in the root, answered with `url`.
  ExecAnswer ConnectTo(const Text& url) {
    host->GoTo(u"\\");
    Callbacks().Confirm(url);
    return host->Open(Plugin().Strings->Get(kTextConnect));
  }

  // The message boxes shown so far, title and text.
  std::vector<RequestCall> Messages() const {
    std::vector<RequestCall> messages;
    for (const RequestCall& r : host->Callbacks().Requests()) {
      if (r.type == wfx::RT_MsgOK) messages.push_back(r);
    }
    return messages;
  }

  // A URL as the transport receives it (the site's addresses are ASCII).
  static std::string AsSent(const Text& url) { return ToUtf8(url); }
  static std::vector<std::string> Urls(std::initializer_list<const char16_t*> urls) {
    std::vector<std::string> out;
    for (const char16_t* url : urls) out.push_back(AsSent(url));
    return out;
  }
  static std::vector<Text> Sorted(std::vector<Text> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  // A local target as the Linux host proposes it: the folder and the
  // entry's name as it shows it ('\' for '/').
  Text TargetIn(const testing::TempFolder& folder, const Text& entry) const {
    return folder.TextPath("") + Plugin().Host().ShownName(entry);
  }

  testing::TempFolder module;  // the plugin's own folder
  testing::TempFolder out;     // where copies go
  ScriptedWeb web;
  PluginEnv env{module, web};
  std::unique_ptr<InProcessHost> host = std::make_unique<InProcessHost>(env);
};

}  // namespace velmora::testing_support
