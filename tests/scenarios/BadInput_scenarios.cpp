// Remote paths from the host can be anything: each gets the answer stated
// below, never a crash or a write past a buffer.
#include <algorithm>
#include <optional>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

// What one odd remote path gives, called as the host calls: opened, its
// icon asked, listed, deleted and copied, each right after the other. A
// message field holds the one message shown at that step; empty: none.
struct OddPath {
  const char* name;
  U16 path;
  int opened;       // FsExecuteFileW's answer
  U16 buffer;       // the remote-name buffer afterwards
  U16 openMessage;
  bool hasIcon;     // its own icon, on hosts that carry icons
  U16 listMessage;  // the listing always holds the page folder's fixed entries
  int copied;       // FsGetFileW's answer
  U16 copyMessage;
};

std::vector<U16> Sorted(std::vector<U16> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The host's buffer holds 259 units and the terminator: longer paths reach
// the plugin cut there.
U16 AsTheHostPassesIt(const U16& path) { return path.substr(0, std::min<size_t>(path.size(), 259)); }

U16 Unsupported(const U16& url) {
  return u"Unsupported URL \"" + url + u"\": only http and https addresses can be requested.";
}

U16 NotFound(const U16& url) { return u"The server answered 404 Not Found for " + url; }

std::vector<OddPath> OddPaths(const TestServer& s) {
  const U16 page = kRoot + s.Http("/site/index.htm");
  const U16 site = s.Http("/site/");
  const U16 cutX = AsTheHostPassesIt(kRoot + U16(400, u'x'));
  const U16 cutY = AsTheHostPassesIt(page + u"\\" + U16(300, u'y') + u".htm");
  const U16 yUrl = site + cutY.substr(page.size() + 1);
#ifdef _WIN32
  // Windows hosts hand every remote name over in a buffer of MAX_PATH units.
  const U16 copiedYUrl = yUrl;
#else
  // Double Commander hands over the whole name.
  const U16 copiedYUrl = site + U16(300, u'y') + u".htm";
#endif
  return {
      // Nothing to open, list or copy.
      {"Empty", u"", kExecOk, u"", u"", false, u"", kFileNotSupported, u""},
      // A path outside the tree is taken for an entry of the root: an
      // address in itself, and none that can be asked.
      {"NoLeadingBackslash", u"no-leading-backslash", kExecOk, u"no-leading-backslash",
       Unsupported(u"no-leading-backslash"), false, Unsupported(u"no-leading-backslash"), kFileNotSupported, u""},
      {"TwoBackslashes", u"\\\\", kExecOk, u"\\\\", u"No URL to request: the address is empty.", false, u"",
       kFileNotSupported, u""},
      // Only the command's buffer is the host's MAX_PATH; the other calls
      // pass the whole path.
      {"PastTheHostsBuffer", kRoot + U16(400, u'x'), kExecOk, cutX, Unsupported(cutX.substr(1)), false,
       Unsupported(U16(400, u'x')), kFileNotSupported, u""},
      // Folder parts are links followed one in the other, each resolved as a
      // browser resolves it on the page before: "a" is /site/a, "b" on it
      // /site/b, ".." on that "/" (a last segment is a file unless the
      // address ends in "/"). The server has none of these pages and answers
      // with its "not found" page, which opens like any page (the host can
      // show it) but is no file to copy.
      {"FolderPartsBeforeTheLink", page + u"\\a\\b\\..\\c.htm", kExecSymlink, kRoot + s.Http("/c.htm"), u"",
       true, u"", kFileReadError, NotFound(s.Http("/c.htm"))},
      {"DotDotIsTheParentFolder", page + u"\\..", kExecSymlink, kRoot + s.Http("/"), u"", true, u"", kFileReadError,
       NotFound(s.Http("/"))},
      // A letter and a colon begin a scheme, as in browsers: "C:.htm" is an
      // address of its own, and none that can be asked.
      {"LetterAndColonIsAScheme", page + u"\\C:.htm", kExecOk, page + u"\\C:.htm", Unsupported(u"C:.htm"), true,
       Unsupported(u"C:.htm"), kFileReadError, Unsupported(u"C:.htm")},
      {"OutsideTheBasicPlane", page + u"\\\U0001F600 smile.htm", kExecSymlink,
       kRoot + site + u"\U0001F600 smile.htm", u"", true, u"", kFileReadError,
       NotFound(site + u"\U0001F600 smile.htm")},
      {"LoneSurrogate", page + u"\\\xD800 lone surrogate.htm", kExecSymlink,
       kRoot + site + u"\xD800 lone surrogate.htm", u"", true, u"", kFileReadError,
       NotFound(site + u"\xD800 lone surrogate.htm")},
      // The host cut a name the page does not hold: what is left is a link
      // like any other.
      {"NameCutByTheHost", page + u"\\" + U16(300, u'y') + u".htm", kExecSymlink, kRoot + yUrl, u"", true, u"",
       kFileReadError, NotFound(copiedYUrl)},
      // Below the language folder only its own entries are languages; the
      // rest is no address.
      {"ClimbingOutOfTheLanguages", kRoot + kLanguages + u"\\..\\..\\escape", kExecOk,
       kRoot + kLanguages + u"\\..\\..\\escape", Unsupported(u"../escape"), true, Unsupported(u"../escape"),
       kFileReadError, Unsupported(u"../escape")},
      {"DriveAsLanguage", kRoot + kLanguages + u"\\C:", kExecOk, kRoot + kLanguages + u"\\C:",
       u"The language \"C:\" is not a plain file name beside the plugin; the English texts are used.", true,
       Unsupported(u"C:"), kFileNotSupported, u""},
  };
}

// Exactly `expected` shown since the records were cleared, or nothing when
// it is empty.
void ExpectShown(PluginDriver& d, const U16& expected) {
  const std::vector<Request> shown = Messages(d);
  if (expected.empty()) {
    EXPECT_TRUE(shown.empty()) << Utf8(shown.empty() ? U16() : shown[0].text);
  } else {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, expected);
  }
}

void OddRemotePaths(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const std::vector<U16> fixed = Sorted({d.SavePageEntry(), kAddBookmark});
  for (const OddPath& c : OddPaths(s)) {
    SCOPED_TRACE(c.name);
    // Each path starts from the same page.
    Visit(d, s.Http("/site/index.htm"));
    d.ClearRecords();
    const Exec opened = d.Execute(c.path);
    EXPECT_EQ(opened.result, c.opened);
    EXPECT_EQ(opened.buffer, c.buffer);
    EXPECT_TRUE(opened.guardIntact);
    ExpectShown(d, c.openMessage);

    bool written = false;
    const int icon = d.Icon(c.path, written);
    EXPECT_EQ(icon, c.hasIcon && d.HasIcons() ? kIconExtracted : kIconDefault);
    EXPECT_EQ(written, icon == kIconExtracted);

    d.ClearRecords();
    const Listing listing = d.List(c.path);
    EXPECT_TRUE(listing.valid);
    EXPECT_EQ(Sorted(listing.Names()), fixed);
    ExpectShown(d, c.listMessage);

    EXPECT_FALSE(d.Delete(c.path)) << "nothing but a bookmark can be deleted";
    d.ClearRecords();
    EXPECT_EQ(d.GetFile(c.path, d.HostPath(d.ScratchDir() / "odd.bin")), c.copied);
    ExpectShown(d, c.copyMessage);
    EXPECT_TRUE(std::filesystem::is_empty(d.ScratchDir())) << "nothing was copied";
  }
  // The plugin still works afterwards.
  EXPECT_NE(Visit(d, s.Http("/site/index.htm")).Find(u"about.htm"), nullptr);
  // A language name that climbs out of the module folder switches nothing
  // that lies outside it: no such language file exists there.
  EXPECT_FALSE(std::filesystem::exists(d.ModuleDir().parent_path() / "escape.lng"));
}

void LongLastUrl(PluginDriver& d, const TestServer&) {
  // A hand-edited setting longer than the dialog's buffer is cut to fit.
  WriteBytes(d.ModuleDir() / "velmora.ini", "LastURL=http://a.b/" + std::string(600, 'q') + "\r\n");
  ASSERT_TRUE(d.Load());
  d.Answer(false, std::nullopt);
  EXPECT_EQ(d.Execute(kRoot + kConnect).result, kExecSymlink);
  ASSERT_EQ(d.Requests().size(), 1u);
  EXPECT_EQ(d.Requests()[0].prefill.size(), 255u);
}

}  // namespace

void AddBadInputScenarios(std::vector<Scenario>& table) {
  table.push_back({"OddRemotePaths", OddRemotePaths});
  table.push_back({"LongLastUrl", LongLastUrl, false});
}

}  // namespace velmora::scenarios
