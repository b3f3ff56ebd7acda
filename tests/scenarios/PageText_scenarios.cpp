// Page text read as a browser reads it: each way a page names its encoding,
// character references in attribute values, fragments and dot segments;
// the names listed, and the exact bytes each link is requested as.
#include <algorithm>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

struct PageCase {
  const char* page;         // a file of tests/site/enc
  const char* contentType;  // percent-encoded; "-" sends no Content-Type
  std::vector<U16> links;   // every link entry, sorted
  U16 copied;               // the link copied out
  std::string request;      // the request target it arrives as
  U16 savedAs;
};

const PageCase kPages[] = {
    // A byte-order mark beats the header.
    {"bom.htm", "text%2Fhtml%3B%20charset%3Dwindows-1252", {u"/echo-path/Gr\u00fc\u00dfe.txt"},
     u"/echo-path/Gr\u00fc\u00dfe.txt", "/echo-path/Gr%C3%BC%C3%9Fe.txt", u"Gr\u00fc\u00dfe.txt"},
    // The header's label: "ISO-8859-1" is windows-1252.
    {"latin.htm", "text%2Fhtml%3B%20charset%3DISO-8859-1",
     {u"/echo-path/caf\u00e9.htm", u"/echo-path/\u201cq\u201d.txt"}, u"/echo-path/caf\u00e9.htm",
     "/echo-path/caf%C3%A9.htm", u"caf\u00e9.htm"},
    {"latin.htm", "text%2Fhtml%3Bcharset%3D%22latin1%22",
     {u"/echo-path/caf\u00e9.htm", u"/echo-path/\u201cq\u201d.txt"}, u"/echo-path/\u201cq\u201d.txt",
     "/echo-path/%E2%80%9Cq%E2%80%9D.txt", u"\u201cq\u201d.txt"},
    // Nothing declared, valid UTF-8.
    {"utf8.htm", "text%2Fhtml", {u"/echo-path/caf\u00e9.htm", u"/echo-path/\u0444\u0430\u0439\u043b.txt"},
     u"/echo-path/\u0444\u0430\u0439\u043b.txt", "/echo-path/%D1%84%D0%B0%D0%B9%D0%BB.txt",
     u"\u0444\u0430\u0439\u043b.txt"},
    // <meta charset>, with no Content-Type at all; the system converts.
    {"latin2.htm", "-", {u"/echo-path/\u0105.htm"}, u"/echo-path/\u0105.htm", "/echo-path/%C4%85.htm",
     u"\u0105.htm"},
    // <meta http-equiv>, and a header without a charset.
    {"koi8.htm", "text%2Fhtml", {u"/echo-path/\u0444\u0430\u0439\u043b.txt"},
     u"/echo-path/\u0444\u0430\u0439\u043b.txt", "/echo-path/%D1%84%D0%B0%D0%B9%D0%BB.txt", u"\u0444\u0430\u0439\u043b.txt"},
    // A UTF-16 page asks in UTF-8.
    {"utf16.htm", "text%2Fhtml", {u"/echo-path/\u00e9\u20ac.htm"}, u"/echo-path/\u00e9\u20ac.htm",
     "/echo-path/%C3%A9%E2%82%AC.htm", u"\u00e9\u20ac.htm"},
    // Not UTF-8 and nothing declared: windows-1252; an unknown label changes nothing.
    {"invalid.htm", "text%2Fhtml%3B%20charset%3Dklingon", {u"/echo-path/\u00fc.txt"}, u"/echo-path/\u00fc.txt",
     "/echo-path/%C3%BC.txt", u"\u00fc.txt"},
    // A path goes out as UTF-8 whatever the page's encoding, a query in the
    // page's encoding: the server knows only that form.
    {"cp1251.htm", "text%2Fhtml", {u"/utf8-only/q.txt?w=\u0414\u043e\u043a", u"/utf8-only/\u0414\u043e\u043a.txt"},
     u"/utf8-only/\u0414\u043e\u043a.txt", "/utf8-only/%D0%94%D0%BE%D0%BA.txt", u"\u0414\u043e\u043a.txt"},
    {"cp1251.htm", "text%2Fhtml", {u"/utf8-only/q.txt?w=\u0414\u043e\u043a", u"/utf8-only/\u0414\u043e\u043a.txt"},
     u"/utf8-only/q.txt?w=\u0414\u043e\u043a", "/utf8-only/q.txt?w=%C4%EE%EA", u"q.txt_w=\u0414\u043e\u043a"},
    {"latin-query.htm", "text%2Fhtml%3B%20charset%3DISO-8859-1",
     {u"/utf8-only/caf\u00e9.txt", u"/utf8-only/q.txt?w=caf\u00e9"}, u"/utf8-only/caf\u00e9.txt",
     "/utf8-only/caf%C3%A9.txt", u"caf\u00e9.txt"},
    {"latin-query.htm", "text%2Fhtml%3B%20charset%3DISO-8859-1",
     {u"/utf8-only/caf\u00e9.txt", u"/utf8-only/q.txt?w=caf\u00e9"}, u"/utf8-only/q.txt?w=caf\u00e9",
     "/utf8-only/q.txt?w=caf%E9", u"q.txt_w=caf\u00e9"},
    // References decoded in attribute values only; whitespace trimmed and
    // line breaks dropped; values with control characters are no links.
    {"refs.htm", "text%2Fhtml%3B%20charset%3Dutf-8",
     {u"/echo-path/get.php?id=1&name=x", u"/echo-path/sp\u00e9\u20ac.txt"}, u"/echo-path/get.php?id=1&name=x",
     "/echo-path/get.php?id=1&name=x", u"get.php_id=1&name=x"},
    {"refs.htm", "text%2Fhtml%3B%20charset%3Dutf-8",
     {u"/echo-path/get.php?id=1&name=x", u"/echo-path/sp\u00e9\u20ac.txt"}, u"/echo-path/sp\u00e9\u20ac.txt",
     "/echo-path/sp%C3%A9%E2%82%AC.txt", u"sp\u00e9\u20ac.txt"},
    // The fragment is never sent; dot segments are removed. A page answer is
    // saved under the host's name as it is.
    {"fragment.htm", "text%2Fhtml", {u"/echo-path/a.htm#b.c", u"/echo-path/up/x.txt"},
     u"/echo-path/a.htm#b.c", "/echo-path/a.htm", u"a.htm#b.c"},
    {"fragment.htm", "text%2Fhtml", {u"/echo-path/a.htm#b.c", u"/echo-path/up/x.txt"},
     u"/echo-path/up/x.txt", "/echo-path/up/x.txt", u"x.txt"},
};

std::vector<U16> LinkNames(const PluginDriver& d, const Listing& listing) {
  std::vector<U16> names;
  for (const U16& name : listing.Names()) {
    if (name != d.SavePageEntry() && name != kAddBookmark) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void PageTextTable(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const fs::path out = d.ScratchDir();
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(std::string(c.page) + " as " + c.contentType + ", copying " + Utf8(c.copied));
    const U16 page = s.Http(std::string("/as/") + c.contentType + "/enc/" + c.page);
    EXPECT_EQ(LinkNames(d, Visit(d, page)), c.links);
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + c.copied, d.CopyTarget(out, c.copied), kCopyOverwrite), kFileOk);
    EXPECT_EQ(ReadBytes(out / fs::path(c.savedAs)), c.request);
  }
}

void FragmentLinkIsItsPage(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/as/text%2Fhtml/enc/fragment.htm");
  Visit(d, page);
  const Exec opened = d.Execute(kRoot + page + u"\\/echo-path/a.htm#b.c");
  EXPECT_EQ(opened.result, kExecSymlink) << "a.htm#b.c is the page a.htm";
}

}  // namespace

void AddPageTextScenarios(std::vector<Scenario>& table) {
  table.push_back({"PageTextTable", PageTextTable});
  table.push_back({"FragmentLinkIsItsPage", FragmentLinkIsItsPage});
}

}  // namespace velmora::scenarios
