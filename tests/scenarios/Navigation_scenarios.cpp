// Opening entries: "[Connect]", pages, files, going back, bookmarks, the
// language folder and a pending download.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

std::string ModuleFile(PluginDriver& d, const char* name) { return ReadBytes(d.ModuleDir() / name); }

void TypicalVisit(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");

  const Listing root = d.List(kRoot);
  ASSERT_TRUE(root.valid);
  EXPECT_EQ(root.Names(), (std::vector<U16>{kConnect, kLanguages}));

  // "[Connect]" asks for a URL, offering the search engine the first time.
  const Exec connected = ConnectTo(d, index);
  EXPECT_EQ(connected.result, kExecSymlink);
  EXPECT_EQ(connected.buffer, kRoot + index);
  ASSERT_EQ(d.Requests().size(), 1u);
  EXPECT_EQ(d.Requests()[0].type, kRequestUrl);
  EXPECT_EQ(d.Requests()[0].title, u"");
  EXPECT_EQ(d.Requests()[0].maxLen, 256);
  EXPECT_EQ(d.Requests()[0].prefill, u"https://duckduckgo.com/");
  EXPECT_NE(ModuleFile(d, "velmora.ini").find("LastURL=" + Utf8(index) + "\r\n"), std::string::npos);
  ASSERT_EQ(d.Progresses().size(), kPageFetchReports) << "one report for the page fetch, where the host shows it";
  if (kHostShowsFetchProgress) EXPECT_EQ(d.Progresses()[0].percent, 100);

  // The host follows: the page is listed from the fetched text.
  const Listing page = d.List(connected.buffer);
  EXPECT_EQ(d.Progresses().size(), kPageFetchReports) << "listing right after the fetch fetches nothing";
  std::vector<U16> names = page.Names();
  std::vector<U16> expected = {d.SavePageEntry(), kAddBookmark, u"about.htm", CaseTwin(u"About.htm"),
                               u"docs/guide.html", u"files/archive.zip", u"files/readme.txt", u"images/logo.png",
                               u"style.css"};
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "About.htm is a link of its own; mailto, javascript, #top go";
  EXPECT_TRUE(InOrder(page.Names(), {u"about.htm", u"docs/guide.html", u"files/archive.zip",
                                     u"files/readme.txt", u"images/logo.png", u"style.css"}));

  // A file link is copied out by the host itself.
  const Exec file = d.Execute(kRoot + index + u"\\files/readme.txt");
  EXPECT_EQ(file.result, kExecYourself);
  EXPECT_EQ(file.buffer, kRoot + index + u"\\files/readme.txt");

  // A page link is fetched and followed.
  const U16 about = s.Http("/site/about.htm");
  const Exec followed = d.Execute(kRoot + index + u"\\about.htm");
  EXPECT_EQ(followed.result, kExecSymlink);
  EXPECT_EQ(followed.buffer, kRoot + about);
  EXPECT_TRUE(InOrder(d.List(followed.buffer).Names(), {u"docs/guide.html", u"index.htm"}));

  // "\..." goes back through the history.
  const Exec back = d.Execute(u"\\...");
  EXPECT_EQ(back.result, kExecSymlink);
  EXPECT_EQ(back.buffer, kRoot + index);
  const size_t reports = d.Progresses().size();
  EXPECT_NE(d.List(back.buffer).Find(u"about.htm"), nullptr);
  EXPECT_EQ(d.Progresses().size(), reports);

  // A page path typed by the user is fetched first.
  const U16 guide = s.Http("/site/docs/guide.html");
  const Listing typed = d.List(kRoot + guide);
  EXPECT_EQ(d.Progresses().size(), reports + kPageFetchReports);
  // "../index.htm" shows by the path it reaches: a name that begins with
  // "." is hidden or rewritten by hosts.
  EXPECT_TRUE(InOrder(typed.Names(), {u"/site/files/readme.txt", u"/site/index.htm", u"chapter1.htm"}));
  // The entry named like the back command inside a page is not that command.
  EXPECT_EQ(d.Execute(kRoot + guide + u"\\...").result, kExecYourself);
  // Opening the page-saving entry: the host copies it out itself.
  EXPECT_EQ(d.Execute(kRoot + guide + u"\\" + d.SavePageEntry()).result, kExecYourself);
  // Going back from the first page has no page to go to.
  d.Unload();
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  EXPECT_EQ(d.Execute(u"\\...").result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
}

void ConnectCancelledAndQuoteVerb(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  d.Answer(false, std::nullopt);
  const Exec cancelled = d.Execute(kRoot + kConnect);
  EXPECT_EQ(cancelled.result, kExecSymlink);
  EXPECT_EQ(cancelled.buffer, kRoot);
  EXPECT_FALSE(std::filesystem::exists(d.ModuleDir() / "velmora.ini"));
  // A command typed on the host's command line: the path is listed again.
  const Exec quoted = d.Execute(kRoot + u"http://x.invalid/a.htm", u"quote cd foo");
  EXPECT_EQ(quoted.result, kExecSymlink);
  EXPECT_EQ(quoted.buffer, kRoot + u"http://x.invalid/a.htm");
  EXPECT_EQ(d.Execute(kRoot).result, kExecOk);
  EXPECT_EQ(d.Execute(u"").result, kExecOk);
  // The properties verb behaves like opening.
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  EXPECT_EQ(d.Execute(kRoot + index + u"\\files/readme.txt", u"properties").result, kExecYourself);
}

void BookmarksAddAndDelete(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  d.ClearRecords();
  EXPECT_EQ(d.Execute(kRoot + index + u"\\" + kAddBookmark).result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, kAddBookmark);
  EXPECT_EQ(Messages(d)[0].text, u"[" + index + u"] added to bookmark");
  EXPECT_NE(ModuleFile(d, "velmora.ini").find("Bookmark=" + Utf8(index) + "\r\n"), std::string::npos);

  // Only the root's entries can be deleted, whatever was listed last.
  EXPECT_FALSE(d.Delete(kRoot + index + u"\\about.htm"));
  EXPECT_TRUE(InOrder(d.List(kRoot).Names(), {kConnect, kLanguages, index}));
  Visit(d, s.Http("/site/about.htm"));
  // The fixed entries are no bookmarks: the host is told they stay.
  EXPECT_FALSE(d.Delete(kRoot + kConnect));
  EXPECT_FALSE(d.Delete(kRoot + kLanguages));
  EXPECT_TRUE(d.Delete(kRoot + index));
  EXPECT_FALSE(d.Delete(kRoot + index)) << "already gone";
  EXPECT_EQ(d.List(kRoot).Names(), (std::vector<U16>{kConnect, kLanguages}));
  EXPECT_EQ(ModuleFile(d, "velmora.ini").find("Bookmark="), std::string::npos);

  // Bookmarks survive a restart, and open like links.
  Visit(d, index);
  d.Execute(kRoot + index + u"\\" + kAddBookmark);
  d.Unload();
  ASSERT_TRUE(d.Load());
  d.List(kRoot);
  const Exec opened = d.Execute(kRoot + index);
  EXPECT_EQ(opened.result, kExecSymlink);
  EXPECT_EQ(opened.buffer, kRoot + index);
}

void DeleteWithUnwritableSettings(PluginDriver& d, const TestServer&) {
  WriteBytes(d.ModuleDir() / "velmora.ini", "Bookmark=http://a.b/\r\n");
  ASSERT_TRUE(d.Load());
  // The settings file becomes something that cannot be replaced.
  std::filesystem::remove(d.ModuleDir() / "velmora.ini");
  std::filesystem::create_directory(d.ModuleDir() / "velmora.ini");
  d.List(kRoot);
  d.ClearRecords();
  EXPECT_FALSE(d.Delete(u"\\http://a.b/"));
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
  EXPECT_NE(Utf8(Messages(d)[0].text).find("velmora.ini"), std::string::npos);
}

const char kGermanTexts[] =
    "[Verbinden]\r\nURL holen\r\n[Lesezeichen]\r\nLade \r\nFertig\r\n[%s] gemerkt\r\n"
    "Sprache w\xe4hlen\r\n";

void LanguageSwitch(PluginDriver& d, const TestServer& s) {
  WriteBytes(d.ModuleDir() / "velmora_deutsch.lng", kGermanTexts);
  ASSERT_TRUE(d.Load());
  const Listing languages = d.List(kRoot + kLanguages);
  std::vector<U16> names = languages.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<U16>{u"velmora_deutsch", u"velmora_english"}));

  const Exec folder = d.Execute(kRoot + kLanguages);
  EXPECT_EQ(folder.result, kExecSymlink);
  EXPECT_EQ(folder.buffer, kRoot + kLanguages);
  const Exec chosen = d.Execute(kRoot + kLanguages + u"\\velmora_deutsch");
  EXPECT_EQ(chosen.result, kExecSymlink);
  EXPECT_EQ(chosen.buffer, kRoot);
  EXPECT_NE(ModuleFile(d, "velmora.ini").find("Language=velmora_deutsch\r\n"), std::string::npos);

  const U16 german = u"Sprache w\u00e4hlen";
  EXPECT_EQ(d.List(kRoot).Names(), (std::vector<U16>{u"[Verbinden]", german}));
  d.ClearRecords();
  d.Answer(false, std::nullopt);
  EXPECT_EQ(d.Execute(u"\\[Verbinden]").buffer, kRoot);
  EXPECT_EQ(d.Requests().size(), 1u) << "the new name asks for a URL";
  const U16 index = s.Http("/site/index.htm");
  const Listing page = Visit(d, index, u"[Verbinden]");
  EXPECT_NE(page.Find(u"[Lesezeichen]"), nullptr);
  d.ClearRecords();
  d.Execute(kRoot + index + u"\\[Lesezeichen]");
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].text, u"[" + index + u"] gemerkt");

  // The choice is kept for the next start.
  d.Unload();
  ASSERT_TRUE(d.Load());
  const std::vector<U16> rootNow = {u"[Verbinden]", index, german};
  EXPECT_EQ(d.List(kRoot).Names(), rootNow);

  // A language file that cannot be read: the user is told, the texts stay.
  WriteBytes(d.ModuleDir() / "velmora_kaputt.lng", "\xEF\xBB\xBF[Conn\xC3\x28\r\n");
  d.ClearRecords();
  EXPECT_EQ(d.Execute(kRoot + german + u"\\velmora_kaputt").result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("velmora_kaputt.lng"), std::string::npos);
  EXPECT_EQ(d.List(kRoot).Names(), rootNow);
  // ...and the broken choice is not stored, so the next load still works.
  EXPECT_NE(ModuleFile(d, "velmora.ini").find("Language=velmora_deutsch\r\n"), std::string::npos);
  d.Unload();
  EXPECT_TRUE(d.Load());
}

void LanguageNamesStayInTheModuleFolder(PluginDriver& d, const TestServer&) {
  ASSERT_TRUE(d.Load());
  const std::filesystem::path outside = d.ModuleDir().parent_path();
  for (const U16 name : {u"../escape", u"..", u"C:escape"}) {
    SCOPED_TRACE(Utf8(name));
    d.ClearRecords();
    EXPECT_EQ(d.Execute(kRoot + kLanguages + u"\\" + name).result, kExecOk);
    ASSERT_EQ(Messages(d).size(), 1u);
    EXPECT_NE(Messages(d)[0].text.find(name), U16::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(outside / "english.lng"));
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "velmora.ini").find("Language="), std::string::npos);

  // A hand-edited setting: refused at the start, English is used, and the
  // English files go beside the plugin only.
  for (const char* setting : {"../escape", "..\\escape", "sub/../../escape"}) {
    SCOPED_TRACE(setting);
    d.Unload();
    WriteBytes(d.ModuleDir() / "velmora.ini", std::string("Language=") + setting + "\r\n");
    std::filesystem::remove(d.ModuleDir() / "english.lng");
    ASSERT_TRUE(d.Load());
    ASSERT_EQ(Messages(d).size(), 1u);
    EXPECT_NE(Utf8(Messages(d)[0].text).find(setting), std::string::npos);
    EXPECT_EQ(d.List(kRoot).Names(), (std::vector<U16>{kConnect, kLanguages}));
    EXPECT_TRUE(std::filesystem::exists(d.ModuleDir() / "english.lng"));
    EXPECT_FALSE(std::filesystem::exists(outside / "english.lng"));
    EXPECT_FALSE(std::filesystem::exists(outside / "velmora_english.lng"));
  }
}

// The setting LinksExtensions names the extensions of pages: a link with
// one of them (in any letter case) is browsed into, any other is a file,
// even one with a page extension of the default list that the setting
// leaves out.
void LinksExtensionsNameThePages(PluginDriver& d, const TestServer& s) {
  WriteBytes(d.ModuleDir() / "velmora.ini", "LinksExtensions=.vpage .HTML\r\n");
  ASSERT_TRUE(d.Load());
  // The server answers every path below /echo-path/ with a small text.
  const U16 start = s.Http("/echo-path/start.html");
  const U16 folder = kRoot + start + u"\\";
  ASSERT_EQ(ConnectTo(d, start).result, kExecSymlink);
  d.List(kRoot + start);
  d.ClearRecords();
  const Exec custom = d.Execute(folder + u"notes.vpage");
  EXPECT_EQ(custom.result, kExecSymlink) << "a page by the setting";
  EXPECT_EQ(custom.buffer, kRoot + s.Http("/echo-path/notes.vpage"));
  EXPECT_TRUE(Messages(d).empty());

  d.List(kRoot + start);
  const Exec htm = d.Execute(folder + u"about.htm");
  EXPECT_EQ(htm.result, kExecYourself) << "a file: .htm is not in the setting";
  EXPECT_EQ(htm.buffer, folder + u"about.htm");
  const Exec upper = d.Execute(folder + u"NOTES.VPAGE");
  EXPECT_EQ(upper.result, kExecSymlink);
  EXPECT_TRUE(Messages(d).empty());
}

void PendingDownload(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 file = s.Http("/site/files/readme.txt");
  const Exec typed = ConnectTo(d, file);
  EXPECT_EQ(typed.result, kExecSymlink);
  EXPECT_EQ(typed.buffer, kRoot);
  EXPECT_TRUE(d.ShellOpens().empty());
  EXPECT_TRUE(d.List(kRoot).valid);
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  ASSERT_EQ(d.ShellOpens().size(), 1u);
  EXPECT_EQ(d.ShellOpens()[0].verb, u"Open");
  EXPECT_EQ(d.ShellOpens()[0].file, d.HostPath(d.ModuleDir() / "readme.txt"));
  // Done once: the next listing downloads nothing.
  d.List(kRoot);
  EXPECT_EQ(d.ShellOpens().size(), 1u);

  // A download the server refuses: a message, no file, nothing opened.
  d.ClearRecords();
  ConnectTo(d, s.Http("/site/files/missing.zip"));
  EXPECT_TRUE(d.List(kRoot).valid);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
  EXPECT_NE(Utf8(Messages(d)[0].text).find("404"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(d.ModuleDir() / "missing.zip"));
  EXPECT_TRUE(d.ShellOpens().empty());

  // A pending download does not survive a new FsInitW.
  ConnectTo(d, file);
  d.Unload();
  std::filesystem::remove(d.ModuleDir() / "readme.txt");
  ASSERT_TRUE(d.Load());
  d.List(kRoot);
  EXPECT_FALSE(std::filesystem::exists(d.ModuleDir() / "readme.txt"));
}

void FailuresReachTheUser(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 closed = u"http://127.0.0.1:9/nothing.htm";  // the discard port: nobody listens
  d.ClearRecords();
  EXPECT_EQ(ConnectTo(d, closed).result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
  EXPECT_NE(Utf8(Messages(d)[0].text).find("127.0.0.1:9"), std::string::npos);

  // An untrusted certificate fails; one from the tests' authority works.
  d.ClearRecords();
  EXPECT_EQ(ConnectTo(d, s.HttpsUntrusted("/site/index.htm")).result, kExecOk);
  EXPECT_EQ(Messages(d).size(), 1u);
  const Listing secure = Visit(d, s.Https("/site/index.htm"));
  EXPECT_NE(secure.Find(u"about.htm"), nullptr);

  // A listing whose fetch fails still lists the page's fixed entries.
  d.ClearRecords();
  const Listing unreachable = d.List(kRoot + closed);
  EXPECT_EQ(Messages(d).size(), 1u);
  EXPECT_TRUE(unreachable.valid);
  EXPECT_NE(unreachable.Find(kAddBookmark), nullptr);

  // A page answered with an error status lists only the fixed entries.
  const Listing missing = Visit(d, s.Http("/site/missing.htm"));
  EXPECT_EQ(missing.entries.size(), 2u);
}

void OversizedPageIsRefused(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  // 300 MB that call themselves a page: refused with a message, not read
  // into memory whole.
  const U16 huge = s.Http("/filler/300000000.htm");
  d.ClearRecords();
  EXPECT_EQ(ConnectTo(d, huge).result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  // The host and the module it loads share one pointer size; a 32-bit
  // module keeps pages to what its address space holds.
  const char* limit = sizeof(void*) >= 8 ? "larger than 256 MiB" : "larger than 128 MiB";
  EXPECT_NE(Utf8(Messages(d)[0].text).find(limit), std::string::npos);
  // The plugin goes on working.
  EXPECT_NE(Visit(d, s.Http("/site/index.htm")).Find(u"about.htm"), nullptr);
}

void ARedirectedPageIsNamedWhereItLanded(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  const U16 typed = s.Http("/redirect-to?url=/site/docs/guide.html");
  const U16 landed = s.Http("/site/docs/guide.html");
  const Exec connect = ConnectTo(d, typed);
  EXPECT_EQ(connect.result, kExecSymlink);
  EXPECT_EQ(connect.buffer, kRoot + landed) << "the folder is named where the redirects ended";
  // The page is kept under that name: listing it asks nothing.
  const size_t fetched = RequestsSeen(s, "GET /site/docs/guide.html");
  EXPECT_TRUE(InOrder(d.List(connect.buffer).Names(), {u"chapter1.htm"}));
  EXPECT_EQ(RequestsSeen(s, "GET /site/docs/guide.html"), fetched);
  // Its relative links lead where the page is, and its bookmark keeps it.
  EXPECT_EQ(d.GetFile(kRoot + landed + u"\\chapter1.htm", d.CopyTarget(out, u"chapter1.htm")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "chapter1.htm"), ReadBytes(SiteDir() / "docs" / "chapter1.htm"));
  EXPECT_EQ(d.Execute(kRoot + landed + u"\\" + kAddBookmark).result, kExecOk);
  EXPECT_NE(ModuleFile(d, "velmora.ini").find("Bookmark=" + Utf8(landed) + "\r\n"), std::string::npos);

  // A path typed into the host that redirects keeps the name typed, and its
  // links still lead where the page is.
  EXPECT_TRUE(InOrder(d.List(kRoot + typed).Names(), {u"chapter1.htm"}));
  EXPECT_EQ(d.GetFile(kRoot + typed + u"\\chapter1.htm", d.CopyTarget(out, u"chapter1.htm"), kCopyOverwrite),
            kFileOk);
  EXPECT_EQ(ReadBytes(out / "chapter1.htm"), ReadBytes(SiteDir() / "docs" / "chapter1.htm"));

  // A page with a <base href>: its links resolve against that.
  const U16 based = s.Http("/site/based.htm");
  Visit(d, based);
  fs::remove(out / "chapter1.htm");
  EXPECT_EQ(d.GetFile(kRoot + based + u"\\chapter1.htm", d.CopyTarget(out, u"chapter1.htm")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "chapter1.htm"), ReadBytes(SiteDir() / "docs" / "chapter1.htm"));
  const Exec opened = d.Execute(kRoot + based + u"\\chapter1.htm");
  EXPECT_EQ(opened.result, kExecSymlink);
  EXPECT_EQ(opened.buffer, kRoot + s.Http("/site/docs/chapter1.htm"));
}

void AnUnreadableSettingsFileStopsTheStart(PluginDriver& d, const TestServer&) {
  // Marked as UTF-8 but not UTF-8: the settings cannot be read, and the
  // plugin does not start without them (nor write over them).
  const std::string broken = "\xEF\xBB\xBFLastURL=\xFF\r\n";
  WriteBytes(d.ModuleDir() / "velmora.ini", broken);
  EXPECT_FALSE(d.Load());
#ifndef _WIN32
  // A Linux host's load cannot fail: the start does, and the user is told why.
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("velmora.ini"), std::string::npos) << Utf8(Messages(d)[0].text);
#endif
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "velmora.ini"), broken);
  // Mended, it starts.
  WriteBytes(d.ModuleDir() / "velmora.ini", "LastURL=x\r\n");
  EXPECT_TRUE(d.Load());
}

}  // namespace

void AddNavigationScenarios(std::vector<Scenario>& table) {
  table.push_back({"ARedirectedPageIsNamedWhereItLanded", ARedirectedPageIsNamedWhereItLanded});
  table.push_back({"AnUnreadableSettingsFileStopsTheStart", AnUnreadableSettingsFileStopsTheStart, false});
  table.push_back({"TypicalVisit", TypicalVisit});
  table.push_back({"ConnectCancelledAndQuoteVerb", ConnectCancelledAndQuoteVerb});
  table.push_back({"BookmarksAddAndDelete", BookmarksAddAndDelete});
  table.push_back({"DeleteWithUnwritableSettings", DeleteWithUnwritableSettings, false});
  table.push_back({"LanguageSwitch", LanguageSwitch});
  table.push_back({"LanguageNamesStayInTheModuleFolder", LanguageNamesStayInTheModuleFolder, false});
  table.push_back({"LinksExtensionsNameThePages", LinksExtensionsNameThePages});
  table.push_back({"PendingDownload", PendingDownload});
  table.push_back({"FailuresReachTheUser", FailuresReachTheUser});
  table.push_back({"OversizedPageIsRefused", OversizedPageIsRefused});
}

}  // namespace velmora::scenarios
