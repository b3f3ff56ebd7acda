#include "browser/url/UrlHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

// The default page-extension list as the plugin builds it: a blank, the
// lower-cased setting, a blank.
const Text kLinks =
    u" .php .htm .html .shtm .shtml .php3 .php4 .php5 .cfm .asp .jsp .swf .jhtm .jhtml .phtml "
    u".phtm .chtml .chtml .adp .dml .xml .xhtml .xhtm .xiti ";

std::string Show(TextView text) { return testing::PrintToString(Text(text)); }

struct SplitCase {
  Text url, host, directory, fileName;
};

TEST(SplitURL, CutsHostDirectoryAndFileName) {
  const SplitCase cases[] = {
      {u"http://a.b/c/d.htm", u"http://a.b", u"c/", u"d.htm"},
      {u"http://a.b/c/e", u"http://a.b", u"c/e", u""},
      {u"http://a.b/c/d/", u"http://a.b", u"c/d/", u""},
      {u"http://a.b", u"http://a.b", u"", u""},
      {u"http://a.b/", u"http://a.b", u"", u""},
      {u"http://a.b/x.htm", u"http://a.b", u"", u"x.htm"},
      {u"http://a.b/c.d/e", u"http://a.b", u"c.d/e", u""},
      {u"http://a.b/page.php?id=3", u"http://a.b", u"", u"page.php?id=3"},
      {u"http://a.b/dir/?q=f/g.h", u"http://a.b", u"dir/?q=f/", u"g.h"},
      {u"a.b/c", u"a.b", u"c", u""},
      {u"x.zip", u"x.zip", u"", u""},
      {u"//o.p/y.js", u"//o.p", u"", u"y.js"},
      // Corners: empty text, "//" after the host, nothing before the "/".
      {u"", u"", u"", u""},
      {u"\\", u"", u"", u""},
      {u"/", u"", u"", u""},
      {u"//", u"//", u"", u""},
      {u"http:///x", u"http://", u"x", u""},
      {u"a.b/c//d.e", u"a.b/c//d.e", u"", u""},  // the first "//" wherever it stands
      {u"http://a.b//c/", u"http://a.b", u"c/", u""},
      {u"http://a.b/c\\", u"http://a.b", u"c", u""},
      {u"http://a.b\\", u"http://a.b", u"", u""},
  };
  for (const SplitCase& c : cases) {
    const UrlPieces pieces = SplitURL(c.url);
    EXPECT_EQ(pieces.host, c.host) << Show(c.url);
    EXPECT_EQ(pieces.directory, c.directory) << Show(c.url);
    EXPECT_EQ(pieces.fileName, c.fileName) << Show(c.url);
  }
}

struct PairCase {
  Text input, expected;
};

TEST(PageBaseURL, GivesTheDirectoryOfThePage) {
  const PairCase cases[] = {
      {u"\\http://a.b/c/d.htm", u"http://a.b/c/"},
      {u"http://a.b/c/d.htm", u"http://a.b/c/"},
      {u"\\http://a.b", u"http://a.b/"},
      {u"\\http://a.b/c/", u"http://a.b/c/"},
      // A last segment is a file unless the address ends in "/", and a
      // query is never a path (the old rule took "c" for a folder and cut
      // the query at its "/").
      {u"\\http://a.b/c", u"http://a.b/"},
      {u"\\http://a.b/blog/post", u"http://a.b/blog/"},
      {u"\\http://a.b/dir/?C=M;O=A", u"http://a.b/dir/"},
      {u"\\http://a.b/dir/?q=f/g.h", u"http://a.b/dir/"},
      {u"\\http://a.b?q/r", u"http://a.b/"},
      {u"\\http://a.b/c/d.htm#x/y", u"http://a.b/c/"},
      {u"\\https://a.b:8080/c/d", u"https://a.b:8080/c/"},
      {u"\\", u"/"},  // the root
      {u"", u"/"},
  };
  for (const PairCase& c : cases) EXPECT_EQ(PageBaseURL(c.input), c.expected) << Show(c.input);
}

struct ResolveCase {
  Text page, remotePath, expected;
};

TEST(ResolveLink, JoinsRelativeLinksToThePage) {
  const ResolveCase cases[] = {
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\e/f.htm", u"http://a.b/c/e/f.htm"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\/x.htm", u"http://a.b/x.htm"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\http://o.p/q.zip", u"http://o.p/q.zip"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\?page=2", u"http://a.b/c/d.htm?page=2"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\../up.htm", u"http://a.b/up.htm"},
      {u"\\http://a.b", u"\\http://a.b\\e.htm", u"http://a.b/e.htm"},
      {u"\\http://a.b/c", u"\\http://a.b/c\\/r.htm", u"http://a.b/r.htm"},
      {u"http://a.b/c/d.htm", u"http://a.b/c/d.htm\\e.htm", u"http://a.b/c/e.htm"},
      // An empty link is the page itself, without its fragment.
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\", u"http://a.b/c/d.htm"},
      {u"\\http://a.b/c/d.htm?q#f", u"\\x\\", u"http://a.b/c/d.htm?q"},
      // At the root the base is "/".
      {u"\\", u"\\e.htm", u"/e.htm"},
      {u"\\", u"\\w.a.b", u"/w.a.b"},
      {u"", u"", u"/"},
      {u"\\", u"\\", u"/"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolveLink(c.page, c.remotePath), c.expected) << Show(c.remotePath);
  }
}

// The old rule took a last segment without a "." for a folder and cut a
// query at its "/": a browser asks for none of the addresses it gave.
TEST(ResolveLink, ResolvesAsBrowsersDo) {
  const ResolveCase cases[] = {
      {u"\\http://a.b/blog/post", u"\\x\\other.html", u"http://a.b/blog/other.html"},
      {u"\\http://a.b/c", u"\\x\\e.htm", u"http://a.b/e.htm"},
      {u"\\http://a.b/dir/?C=M;O=A", u"\\x\\y.bin", u"http://a.b/dir/y.bin"},
      {u"\\http://a.b/dir/?q=f/g.h", u"\\x\\y.bin", u"http://a.b/dir/y.bin"},
      {u"\\http://a.b/dir/?C=M;O=A", u"\\x\\?C=N;O=D", u"http://a.b/dir/?C=N;O=D"},
      {u"\\http://a.b?x", u"\\x\\y", u"http://a.b/y"},
      {u"\\http://a.b", u"\\x\\?p=2", u"http://a.b/?p=2"},
      // A fragment of the page never carries over; one of the link does.
      {u"\\http://a.b/c/d.htm#top/x", u"\\x\\e.htm", u"http://a.b/c/e.htm"},
      {u"\\http://a.b/c/d.htm?x=1#top", u"\\x\\#sec", u"http://a.b/c/d.htm?x=1#sec"},
      {u"\\http://a.b/c/d.htm?x=1#top", u"\\x\\?y#z", u"http://a.b/c/d.htm?y#z"},
      {u"\\http://a.b/c/d.htm", u"\\x\\e?u=/f/../g", u"http://a.b/c/e?u=/f/../g"},
      // Escaped dots are dot segments too; other escapes stay as written.
      {u"\\http://a.b/c/d/e.htm", u"\\x\\%2e%2E/%2e/x.htm", u"http://a.b/c/x.htm"},
      {u"\\http://a.b/c/d.htm", u"\\x\\a%2Fb%20c.txt", u"http://a.b/c/a%2Fb%20c.txt"},
      {u"\\http://a.b:8080/c/", u"\\x\\y", u"http://a.b:8080/c/y"},
      {u"\\http://a.b:8080/c/", u"\\x\\/y", u"http://a.b:8080/y"},
      // Control characters and spaces around a link go; tabs and line
      // breaks inside it too.
      {u"\\http://a.b/c/", u"\\x\\ \x01y z\t\n\r.htm ", u"http://a.b/c/y z.htm"},
      // Non-ASCII characters stay as text.
      {u"\\http://a.b/\u00fc/", u"\\x\\\u00e9t\u00e9.txt?\u0444", u"http://a.b/\u00fc/\u00e9t\u00e9.txt?\u0444"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolveLink(c.page, c.remotePath), c.expected) << Show(c.page) << " " << Show(c.remotePath);
  }
}

TEST(ResolveLink, RemovesDotSegmentsOfThePathOnly) {
  const ResolveCase cases[] = {
      {u"\\http://h/odd/odd.html", u"\\http://h/odd/odd.html\\../index.html", u"http://h/index.html"},
      {u"\\http://h/a/b/c.htm", u"\\http://h/a/b/c.htm\\./../../x/./y.htm", u"http://h/x/y.htm"},
      {u"\\http://h/a/c.htm", u"\\http://h/a/c.htm\\../../../../x.htm", u"http://h/x.htm"},
      {u"\\http://h/a/c.htm", u"\\http://h/a/c.htm\\..", u"http://h/"},
      {u"\\http://h/a/b/c.htm", u"\\http://h/a/b/c.htm\\.", u"http://h/a/b/"},
      {u"\\http://h/a/c.htm", u"\\http://h/a/c.htm\\http://o/p/../q.htm", u"http://o/q.htm"},
      {u"\\http://h/a/c.htm", u"\\http://h/a/c.htm\\x.php?u=../y#../z", u"http://h/a/x.php?u=../y#../z"},
      {u"\\http://h/a/c.htm", u"\\http://h/a/c.htm\\//o/../p", u"http://o/p"},
      {u"\\http://h/a/c.htm", u"\\http://h/a/c.htm\\...htm", u"http://h/a/...htm"},
      {u"\\", u"\\../e.htm", u"/e.htm"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolveLink(c.page, c.remotePath), c.expected) << Show(c.remotePath);
  }
}

TEST(ResolveLink, TakesLinksWithASchemeAsAbsolute) {
  const ResolveCase cases[] = {
      // A protocol-relative link takes the page's scheme, "http:" without one.
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\//o.p/y.js", u"http://o.p/y.js"},
      {u"\\https://a.b/c/d.htm", u"\\https://a.b/c/d.htm\\//o.p/y.js", u"https://o.p/y.js"},
      {u"\\HTTPS://a.b/", u"\\HTTPS://a.b/\\//o.p", u"HTTPS://o.p"},
      {u"\\", u"\\//o.p/y.js", u"http://o.p/y.js"},
      {u"\\a.b/c.htm", u"\\a.b/c.htm\\//o.p", u"http://o.p"},
      {u"\\1x://a.b/", u"\\1x://a.b/\\//o.p", u"http://o.p"},
      // A URL in the query does not make the link absolute.
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\go?u=http://o.p",
       u"http://a.b/c/go?u=http://o.p"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\a//b.htm", u"http://a.b/c/a//b.htm"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\/x?u=//o.p", u"http://a.b/x?u=//o.p"},
      // Scheme names: a letter, then letters, digits, "+", "-", ".".
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\ftp://o.p/f", u"ftp://o.p/f"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\z9+.-://o", u"z9+.-://o"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\9z://o", u"http://a.b/c/9z://o"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\://o", u"http://a.b/c/://o"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\a_b://o", u"http://a.b/c/a_b://o"},
      // Any scheme makes a link absolute, one without "//" too.
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\news:x", u"news:x"},
      {u"\\http://a.b/c/d.htm", u"\\http://a.b/c/d.htm\\foo:/p/../q", u"foo:/q"},
      {u"\\http://a.b/c/d.htm", u"\\x\\urn:a/../b", u"urn:a/../b"},
      // A special scheme without "//" names a host, unless it is the page's
      // own: then the rest is a relative link.
      {u"\\http://a.b/c/d.htm", u"\\x\\https:o.p/y", u"https://o.p/y"},
      {u"\\http://a.b/c/d.htm", u"\\x\\https:///o.p", u"https://o.p"},
      {u"\\http://a.b/c/d.htm", u"\\x\\http:e.htm", u"http://a.b/c/e.htm"},
      {u"\\http://a.b/c/d.htm", u"\\x\\HTTP:/e.htm", u"http://a.b/e.htm"},
      {u"\\http://a.b/c/d.htm?q", u"\\x\\http:", u"http://a.b/c/d.htm?q"},
      {u"\\http://a.b/c/d.htm", u"\\x\\http://o.p", u"http://o.p"},
      {u"\\http://a.b/c/d.htm", u"\\x\\///o.p/y", u"http://o.p/y"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolveLink(c.page, c.remotePath), c.expected) << Show(c.remotePath);
  }
}

TEST(RemoteItemName, IsTheTextAfterTheLastBackslash) {
  const PairCase cases[] = {
      {u"\\http://a.b/c/d.htm\\e/f.htm", u"e/f.htm"},
      {u"\\...", u"..."},
      {u"\\", u""},
      {u"", u""},
      {u"name", u"name"},
  };
  for (const PairCase& c : cases) EXPECT_EQ(RemoteItemName(c.input), c.expected) << Show(c.input);
}

TEST(FileNameFromPath, GivesTheLastSegmentWithoutQuery) {
  const PairCase cases[] = {
      {u"http://a.b/c/d.zip?x=1", u"d.zip"},
      {u"a\\b/c.txt", u"c.txt"},
      {u"http://a.b/x.php?u=c/d", u"d"},
      {u"noslash?q", u"noslash"},
      {u"", u""},
      {u"\\", u""},
      {u"?", u""},
      {u"a/b\\", u""},
  };
  for (const PairCase& c : cases) EXPECT_EQ(FileNameFromPath(c.input), c.expected) << Show(c.input);
}

TEST(LocalFileNameForURL, NamesTheSavedFileAfterTheURL) {
  const PairCase cases[] = {
      {u"http://a.b/c/d.zip", u"d.zip"},
      {u"http://a.b/dl.php?id=3", u"dl.php_id=3"},
      {u"http://a.b/c/d", u"c_d.htm"},
      {u"http://a.b/c/e/", u"c_e_.htm"},
      {u"http://a.b", u"a_b.htm"},
      {u"http://w.a.b/", u"w_a_b.htm"},
      {u"http://a.b/get.php?id=3/x", u"get.php_id=3_x.htm"},
      {u"x/y.zip?z", u"y.zip"},
      // Only "http://" exactly is dropped; the rest of a scheme stays, made safe.
      {u"https://a.b", u"https___a_b.htm"},
      {u"HTTP://A.B", u"HTTP___A_B.htm"},
      {u"http://a.b:8080/", u"a_b_8080.htm"},
      {u"http://a.b/ü€.zip", u"ü€.zip"},
      // The fragment is not part of the name.
      {u"http://a.b/a.htm#b.c", u"a.htm"},
      {u"http://a.b/d/#x", u"d_.htm"},
      // Percent-escaped UTF-8 becomes its characters; other escapes stay.
      {u"http://a.b/Gr%C3%BC%C3%9Fe.txt", u"Grüße.txt"},
      {u"http://a.b/caf%E9.htm", u"caf%E9.htm"},
      {u"http://a.b/a%20b%2Fc%5Cd%3F.txt", u"a b_c_d_.txt"},
      {u"http://a.b/%F0%9F%98%80%e2%82%ac%C3.txt", u"\U0001F600€%C3.txt"},
      {u"http://a.b/%ED%A0%80%00%2.txt", u"%ED%A0%80_%2.txt"},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(LocalFileNameForURL(c.input), c.expected) << Show(c.input);
  }
}

// A file that is no page keeps its own last segment: no ".htm" is made up
// and no folder above it becomes part of the name.
TEST(LocalFileNameForFileURL, NamesAFileByItsLastSegment) {
  const PairCase cases[] = {
      {u"http://a.b/pool/bash/copyright", u"copyright"},
      {u"http://a.b/apt/changelog.gz", u"changelog.gz"},
      {u"http://a.b/dl?id=7", u"dl_id=7"},
      {u"http://a.b/releases/latest/download", u"download"},
      {u"http://a.b/c/e/", u"e"},
      {u"http://a.b/README#top", u"README"},
      {u"http://a.b/%C3%BCber", u"\u00fcber"},
      {u"http://a.b/CON", u"_CON"},
      {u"http://a.b/", u"a_b"},
      {u"http://a.b", u"a_b"},
      // Names with a "." are named as before.
      {u"http://a.b/dl.php?id=3", u"dl.php_id=3"},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(LocalFileNameForFileURL(c.input), c.expected) << Show(c.input);
  }
}

TEST(LocalFileNameForURL, MakesOnlyNamesThatWindowsStoresAsOneFile) {
  const PairCase cases[] = {
      // Characters a file name cannot hold become "_".
      {u"http://a.b/a*b<c>d|e\"f.zip", u"a_b_c_d_e_f.zip"},
      {u"http://a.b/a\\..\\..\\evil.zip", u"a_.._.._evil.zip"},
      {u"http://a.b/x:stream.txt", u"x_stream.txt"},
      {u"http://a.b/a\tb\x1F" u"c.zip", u"a_b_c.zip"},
      {Text(u"http://a.b/a\0b.zip", 18), u"a_b.zip"},
      // No trailing dots or spaces; never empty, "." or "..".
      {u"http://a.b/x.zip...", u"x.zip"},
      {u"http://a.b/x.zip. . ", u"x.zip"},
      {u"http://a.b/..", u"_"},
      {u"http://a.b/.", u"_"},
      {u"http://a.b/c/. ", u"_"},
      {u"", u"_"},
      {u"\\", u"_"},
      {u"?q", u"_"},
      {u"...", u"_"},
      // Device names, with or without extension, any case, get a leading "_".
      {u"http://a.b/con.txt", u"_con.txt"},
      {u"http://a.b/d/NUL.tar.gz", u"_NUL.tar.gz"},
      {u"Aux", u"_Aux"},
      {u"prn.", u"_prn"},
      {u"http://a.b/Com1.zip", u"_Com1.zip"},
      {u"lpt9", u"_lpt9"},
      {u"http://a.b/CON .txt", u"_CON .txt"},
      {u"http://a.b/COM%C2%B9.txt", u"_COM\u00B9.txt"},
      {u"lpt\u00B2", u"_lpt\u00B2"},
      {u"com10", u"com10"},
      {u"com0", u"com0"},
      {u"lpt", u"lpt"},
      {u"http://a.b/x/con", u"x_con.htm"},
      {u"http://a.b/console.txt", u"console.txt"},
      // Other characters stay, unpaired surrogates included.
      {Text(u"http://a.b/\xD800.zip"), Text(u"\xD800.zip")},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(LocalFileNameForURL(c.input), c.expected) << Show(c.input);
  }
}

TEST(ExtractFileExt, TakesTheTextFromTheLastDot) {
  const PairCase cases[] = {
      {u"d.htm", u".htm"},     {u"a.b.c", u".c"},  {u"noext", u""},
      {u"a.b\\c", u""},        {u"a.b:c", u""},    {u"a:b.c", u".c"},
      {u".", u"."},            {u"", u""},         {u"p.php;s=t.u", u".u"},
  };
  for (const PairCase& c : cases) EXPECT_EQ(ExtractFileExt(c.input), c.expected) << Show(c.input);
}

struct PageCase {
  Text url;
  bool page;
};

TEST(IsPageURL, DecidesByTheExtensionList) {
  const PageCase cases[] = {
      {u"http://a.b/c/d.htm", true},
      {u"http://a.b/c/D.HTML", true},
      {u"http://a.b/x.zip", false},
      {u"http://a.b/dl.php?f=x.zip", true},
      {u"http://a.b/c/", true},
      {u"http://a.b", true},
      {u"http://a.b/c/d.htm#top", true},
      {u"http://a.b/c/d.jsp;sid=1", true},
      {u"http://a.b/x.1", false},
      {u"x.zip", true},
      {u"http://a.b/c.d/e", true},
      {u"http://a.b/p.php;s=t.u", false},
      {u"http://a.b/a.htm#b.c", true},  // the fragment is not part of the name
      {u"http://a.b/a.zip#b.htm", false},
      {u"http://a.b/a.htm?x#y.zip", true},
      {u"", true},
      {u"?", true},
      {u"http://a.b/c.d:e", false},  // empty extension: two blanks
      {u"http://a.b/x.htm;a#b", true},
      {u"http://a.b/x.#htm", false},
  };
  for (const PageCase& c : cases) EXPECT_EQ(IsPageURL(c.url, kLinks), c.page) << Show(c.url);
}

TEST(IsPageURL, AnEmptyExtensionMatchesOnlyTwoBlanksInARow) {
  EXPECT_FALSE(IsPageURL(u"http://a.b/c.d:e", u" .htm .php "));
  EXPECT_TRUE(IsPageURL(u"http://a.b/c.d:e", u" .htm  .php "));
  EXPECT_TRUE(IsPageURL(u"http://a.b/c.d\\e", u"  "));
}

struct TailCase {
  Text url, remotePath;
  bool result;
  Text urlAfter;
};

TEST(IsSameTailPage, ComparesAfterTheFirstCharacters) {
  const TailCase cases[] = {
      {u"/w.a.b", u"\\w.a.b", true, u"w.a.b"},
      {u"/x.zip", u"\\x.zip", true, u"x.zip"},
      {u"http://a.b/x.zip", u"\\http://a.b/x.zip", false, u"http://a.b/x.zip"},
      {u"/a.b/x.zip", u"\\a.b/x.zip", false, u"a.b/x.zip"},  // same tail, not a page
      {u"/x.htm", u"\\X.htm", false, u"/x.htm"},            // with case
      {u"", u"", true, u""},
      {u"/", u"\\", true, u""},
      {u"a", u"", true, u""},  // both tails empty
  };
  for (const TailCase& c : cases) {
    Text url = c.url;
    EXPECT_EQ(IsSameTailPage(url, c.remotePath, kLinks), c.result) << Show(c.url);
    EXPECT_EQ(url, c.urlAfter) << Show(c.url);
  }
}

// Odd inputs run through every routine: nothing may read outside a string
// (the sanitizers watch) and every file name stays safe.
TEST(UrlHelpers, SurviveOddInputs) {
  const std::vector<Text> odd = {
      u"", u"\\", u"/", u"//", u"///", u"\\\\", u"    ", u"''\"\"", u"?", u"#", u".", u"..",
      u":", u"http://", u"//\\", u"\\//", u"a?b//c", Text(u"\0", 1), Text(u"h\0//\0/\0.", 8),
      Text(u"\xD800"), Text(u"\xDC00//\xD800/\xDFFF.\xD800"), u"http://a.b/\\", u"x.", u"/.\\:",
  };
  for (const Text& a : odd) {
    SplitURL(a);
    PageBaseURL(a);
    RemoteItemName(a);
    FileNameFromPath(a);
    ExtractFileExt(a);
    IsPageURL(a, kLinks);
    IsPageURL(a, u"");
    const Text name = LocalFileNameForURL(a);
    ASSERT_FALSE(name.empty());
    for (char16_t ch : name) {
      EXPECT_FALSE(ch < 0x20 || TextView(u"\\/:*?\"<>|").find(ch) != TextView::npos) << Show(a);
    }
    EXPECT_NE(name.back(), u'.');
    EXPECT_NE(name.back(), u' ');
    for (const Text& b : odd) {
      ResolveLink(a, b);
      Text url = a;
      IsSameTailPage(url, b, kLinks);
    }
  }
}

}  // namespace
}  // namespace velmora
