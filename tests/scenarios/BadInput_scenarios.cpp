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
// icon asked, listed, deleted and copied, each right after the other.
struct OddPath {
  const char* name;
  U16 path;
  int opened;                   // FsExecuteFileW's answer
  U16 buffer;                   // the remote-name buffer afterwards
  U16 openMessage;              // shown while opening; empty: none
  bool hasIcon;                 // its own icon, on hosts that carry icons
  std::optional<std::vector<U16>> listed;  // the listing's names (sorted); nullopt: not checked
  int copied;                   // FsGetFileW's answer
};

// The listing of a path that names no page: the page folder's fixed
// entries and one message that the address cannot be asked.
const char16_t kUnsupportedStart[] = u"Unsupported URL \"";
const char16_t kUnsupportedEnd[] = u"\": only http and https addresses can be requested.";

bool IsUnsupportedUrlMessage(const U16& text) {
  const U16 start = kUnsupportedStart, end = kUnsupportedEnd;
  return text.size() > start.size() + end.size() && text.compare(0, start.size(), start) == 0 &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<U16> Sorted(std::vector<U16> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The host's buffer holds 259 units and the terminator: longer paths reach
// the plugin cut there.
U16 AsTheHostPassesIt(const U16& path) { return path.substr(0, std::min<size_t>(path.size(), 259)); }

std::vector<OddPath> OddPaths(PluginDriver& d, const TestServer& s) {
  const U16 page = kRoot + s.Http("/site/index.htm");
  const U16 site = s.Http("/site/");
  const std::vector<U16> fixed = Sorted({d.SavePageEntry(), kAddBookmark});
  const U16 cutX = AsTheHostPassesIt(kRoot + U16(400, u'x'));
  const U16 xUrl = site + cutX.substr(1);
  const U16 cutY = AsTheHostPassesIt(page + u"\\" + U16(300, u'y') + u".htm");
  return {
      // Nothing to open or copy. Its listing is not checked: right after a
      // command the empty path passes for the folder the host lists under
      // its old name after a language switch, and lists the languages.
      {"Empty", u"", kExecOk, u"", u"", false, std::nullopt, kFileNotSupported},
      // Paths outside the tree: the last part is taken for a link of the
      // page listed last.
      {"NoLeadingBackslash", u"no-leading-backslash", kExecSymlink, kRoot + site + u"no-leading-backslash", u"",
       true, fixed, kFileReadError},
      {"TwoBackslashes", u"\\\\", kExecSymlink, kRoot + site, u"", false, fixed, kFileReadError},
      {"PastTheHostsBuffer", kRoot + U16(400, u'x'), kExecError, cutX,
       u"The address is too long for the file manager (" + U(std::to_string(xUrl.size())) +
           u" characters, at most 258): " + xUrl,
       true, fixed, kFileReadError},
      // Only the last part of a path names the link.
      {"FolderPartsBeforeTheLink", page + u"\\a\\b\\..\\c.htm", kExecSymlink, kRoot + site + u"c.htm", u"", true,
       fixed, kFileReadError},
      {"DotDotIsTheParentFolder", page + u"\\..", kExecSymlink, kRoot + s.Http("/"), u"", true, fixed,
       kFileReadError},
      {"DriveLetterIsNoScheme", page + u"\\C:.htm", kExecSymlink, kRoot + site + u"C:.htm", u"", true, fixed,
       kFileReadError},
      {"OutsideTheBasicPlane", page + u"\\\U0001F600 smile.htm", kExecSymlink,
       kRoot + site + u"\U0001F600 smile.htm", u"", true, fixed, kFileReadError},
      {"LoneSurrogate", page + u"\\\xD800 lone surrogate.htm", kExecSymlink,
       kRoot + site + u"\xD800 lone surrogate.htm", u"", true, fixed, kFileReadError},
      // The host cut the name: what is left is a link like any other.
      {"NameCutByTheHost", page + u"\\" + U16(300, u'y') + u".htm", kExecSymlink,
       kRoot + site + cutY.substr(page.size() + 1), u"", true, fixed, kFileReadError},
      // Below the language folder only its own entries are languages.
      {"ClimbingOutOfTheLanguages", kRoot + kLanguages + u"\\..\\..\\escape", kExecSymlink,
       kRoot + site + u"escape", u"", true, fixed, kFileReadError},
      {"DriveAsLanguage", kRoot + kLanguages + u"\\C:", kExecError, kRoot + kLanguages + u"\\C:",
       u"The language \"C:\" is not a plain file name beside the plugin; the English texts are used.", true, fixed,
       kFileReadError},
  };
}

void OddRemotePaths(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  for (const OddPath& c : OddPaths(d, s)) {
    SCOPED_TRACE(c.name);
    // Each path starts from the same page.
    Visit(d, s.Http("/site/index.htm"));
    d.ClearRecords();
    const Exec opened = d.Execute(c.path);
    EXPECT_EQ(opened.result, c.opened);
    EXPECT_EQ(opened.buffer, c.buffer);
    EXPECT_TRUE(opened.guardIntact);
    std::vector<Request> shown = Messages(d);
    if (c.openMessage.empty()) {
      EXPECT_TRUE(shown.empty()) << Utf8(shown.empty() ? U16() : shown[0].text);
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.openMessage);
    }

    bool written = false;
    const int icon = d.Icon(c.path, written);
    EXPECT_EQ(icon, c.hasIcon && d.HasIcons() ? kIconExtracted : kIconDefault);
    EXPECT_EQ(written, icon == kIconExtracted);

    // A path that names no page lists the page folder's fixed entries and
    // says why; the copy after it resolves against that path, no page either.
    d.ClearRecords();
    const Listing listing = d.List(c.path);
    EXPECT_TRUE(listing.valid);
    if (c.listed) {
      EXPECT_EQ(Sorted(listing.Names()), *c.listed);
      shown = Messages(d);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(IsUnsupportedUrlMessage(shown[0].text)) << Utf8(shown[0].text);
    }

    EXPECT_FALSE(d.Delete(c.path)) << "nothing but a bookmark can be deleted";
    d.ClearRecords();
    EXPECT_EQ(d.GetFile(c.path, d.HostPath(d.ScratchDir() / "odd.bin")), c.copied);
    shown = Messages(d);
    if (c.copied == kFileReadError) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(IsUnsupportedUrlMessage(shown[0].text)) << Utf8(shown[0].text);
    } else {
      EXPECT_TRUE(shown.empty());
    }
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
