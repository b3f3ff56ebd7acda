// Link resolution checked against a reference: the WHATWG URL parser of
// Debian's nodejs (tests/url/whatwg-resolve.js), run once through a pipe
// for every case. The cases are the links of the sample site, read with the
// plugin's own scanner against their pages' addresses, and generated links
// against bases of every shape.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser/page/LinkScanner.h"
#include "browser/page/PageDecoding.h"
#include "browser/url/RequestUrl.h"
#include "browser/url/UrlHelpers.h"
#include "frame/Characters.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace velmora {
namespace {

const std::filesystem::path kTestsDir = VELMORA_TESTS_DIR;
// The sample site as the test server serves it (no request is made here).
const Text kSite = u"http://127.0.0.1:8080/";

struct ReferenceCase {
  std::string name;
  Text base, link;
};

// --- The reference, run once ----------------------------------------------

struct ReferenceRun {
  std::vector<std::string> answers;  // "ok\t<href>" or "error\t<why>", one per case
  std::string failure;               // why there are none
};

// Runs node on the input file; its answer is read for at most a minute, a
// bound far above its run time (well under a second), so a hung child fails
// the test instead of stopping the suite.
ReferenceRun RunReference(const std::string& inputPath) {
  ReferenceRun run;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {{}, "no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  const std::string script = (kTestsDir / "url" / "whatwg-resolve.js").string();
  char node[] = "node";
  std::vector<char*> argv = {node, const_cast<char*>(script.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return {{}, "node is missing (Debian's nodejs, installed by scripts/setup.sh): " + std::string(strerror(spawned))};
  }

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{pipeEnds[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[65536];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
    } else {
      output.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(pipeEnds[0]);
  if (!ended) ::kill(child, SIGKILL);  // our own child, by its id
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return {{}, "node gave no whole answer within a minute"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {{}, WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? "node is missing (Debian's nodejs, installed by scripts/setup.sh)"
                    : "node ended with status " + std::to_string(status)};
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) run.answers.push_back(line);
  return run;
}

// --- The form both sides are compared in ----------------------------------

int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

std::string PercentDecodedBytes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An address as bytes, in the form both sides share. WHATWG writes the
// scheme and host in lower case, drops a default or empty port and gives an
// empty path of an http address as "/"; the plugin keeps an address as the
// page wrote it (servers treat both alike), so both are brought to that
// form. WHATWG also percent-escapes characters that the plugin keeps as text
// and escapes only as it sends them (spaces, non-ASCII, and ASCII such as
// '"', '<', '`', "{" that servers take either way): our side is taken as the
// request bytes it goes out as (EncodeUrlText, UTF-8 throughout as `new URL`
// does), and then both sides are compared with every escape decoded. Neither
// side ever decodes an escape of its input, so decoding both can only make
// equal what names the same bytes on the server.
std::string SharedForm(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return PercentDecodedBytes(url);
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = AsciiLowerChar(c);
  std::string rest = url.substr(colon + 1);
  if (DefaultPort(scheme) > 0 && rest.compare(0, 2, "//") == 0) {
    const size_t authorityEnd = std::min(rest.find_first_of("/?#", 2), rest.size());
    std::string authority = rest.substr(2, authorityEnd - 2);
    for (char& c : authority) c = AsciiLowerChar(c);
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
      const std::string port = authority.substr(portColon + 1);
      if (port.empty() || port == std::to_string(DefaultPort(scheme))) authority.erase(portColon);
    }
    std::string after = rest.substr(authorityEnd);
    if (after.empty() || after[0] != '/') after.insert(0, "/");
    rest = "//" + authority + after;
  }
  return PercentDecodedBytes(scheme + ":" + rest);
}

// --- The cases -------------------------------------------------------------

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The pages of the sample site, each at its own address and at addresses of
// other shapes in its folder (no extension, a query, a fragment), with the
// links the plugin's scanner finds in them. A page's <base href> is taken
// as the plugin takes it.
std::vector<ReferenceCase> SitePageCases(size_t& pagesRead) {
  std::vector<ReferenceCase> cases;
  pagesRead = 0;
  const std::filesystem::path site = kTestsDir / "site";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
    const std::string relative = entry.path().lexically_relative(site).generic_string();
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".htm" && extension != ".html")) continue;
    ++pagesRead;
    const Text text = DecodePage(ReadBytes(entry.path()), u"text/html", SystemEnv()).text;
    const Text address = kSite + FromUtf8(relative);
    const Text folder = address.substr(0, address.rfind(u'/') + 1);
    const Text pages[] = {address, folder + u"page", folder + u"?C=M;O=A", address + u"#top/x", address + u"?q=a/b"};
    const Text baseHref = BaseHref(text);
    for (const Text& page : pages) {
      Text base = page;
      if (!baseHref.empty()) {
        cases.push_back({relative + " <base href>", page, baseHref});
        base = ResolveLink(page, u"\\" + baseHref);
      }
      for (const Text& link : ExtractLinks(text)) {
        // A "\" splits the host's paths: no link reaches ResolveLink with one.
        if (link.find(u'\\') != Text::npos) continue;
        cases.push_back({relative + " " + ToUtf8(link), base, link});
      }
    }
  }
  return cases;
}

std::vector<ReferenceCase> GeneratedCases() {
  const Text bases[] = {
      u"http://127.0.0.1:8080/dir/page.htm",
      u"http://127.0.0.1:8080/blog/post",
      u"http://127.0.0.1:8080/dir/",
      u"http://127.0.0.1:8080/dir/?C=M;O=A",
      u"http://127.0.0.1:8080/dir/?q=f/g.h",
      u"http://127.0.0.1:8080",
      u"http://127.0.0.1:8080?x=1",
      u"http://a.b/c/d.htm#frag/x",
      u"https://Example.COM:443/a/b/c?x#y",
      u"HTTP://A.B:80/x/y/",
      u"http://a.b/%C3%BC/caf%C3%A9.htm",
      u"http://a.b/\u00fc/\u00e9t\u00e9 x.htm",
      u"https://a.b:8443/deep/er/",
  };
  const Text links[] = {
      // Only a query, a fragment, or nothing.
      u"", u"?x", u"#x", u"?", u"#", u"?a=1&b=2#f", u"?C=N;O=D", u"x?#",
      // Paths and dot segments.
      u"x", u"x/", u"x.htm", u"./x", u"../x", u"../../../../x", u".", u"..", u"./", u"../",
      u"a/./b/../c", u"a/b/..", u"a/b/.", u"/x", u"/", u"/./x", u"/../x", u"...", u".x", u"x.", u"..x",
      u"x?a/b/../c", u"x#a/../b", u"x;y", u"x;y/../z", u";x",
      // Another host.
      u"//host/x", u"//host", u"//Host:80/p/../q", u"//host:8080?q", u"///host/x", u"//host/x?y#z", u"//",
      u"//host:/x",
      // Escapes.
      u"%2e%2e/x", u"%2E/x", u".%2e/x", u"%2e./x", u"x%2Fy", u"a%20b", u"%zz", u"100%", u"%C3%BC.txt",
      // Characters WHATWG escapes, spaces and non-ASCII.
      u"a b.txt", u" x ", u"\u00fc.txt", u"\u0444\u0430\u0439\u043b.txt", u"?q=\u00fc", u"#\u00fc",
      u"x'y", u"x\"y", u"x<y>", u"x`y", u"x{y}", u"x^y", u"x|y", u"x[y]", u"x@y", u"x+y", u"?x'y",
      u"\U0001F600/x",
      // Schemes.
      u"http://o.p", u"http://o.p/a/../b", u"HTTP://O.P:80/", u"https://o.p:443/x", u"http://o.p:8080",
      u"http:x", u"http:/x", u"http:", u"http:?q", u"https:x", u"https:/x", u"https:", u"ftp://o.p/f",
      u"mailto:a@b", u"javascript:void(0)", u"news:x", u"foo://h/a/../b", u"foo:/a/./b", u"urn:a:b",
      u"9z://o", u"a_b://o", u":x", u"a:b/", u"./a:b", u"C:/x",
  };
  std::vector<ReferenceCase> cases;
  for (const Text& base : bases) {
    for (const Text& link : links) cases.push_back({"generated " + ToUtf8(link), base, link});
  }
  return cases;
}

TEST(ResolveLinkReference, AgreesWithTheWhatwgParser) {
  size_t pagesRead = 0;
  std::vector<ReferenceCase> cases = SitePageCases(pagesRead);
  ASSERT_EQ(pagesRead, 30u) << "the sample site's pages (tests/site/**/*.htm*)";
  const size_t siteCases = cases.size();
  ASSERT_GT(siteCases, 100u);
  for (ReferenceCase& c : GeneratedCases()) cases.push_back(std::move(c));

  testing::TempFolder folder;
  std::string input;
  for (const ReferenceCase& c : cases) {
    // One case a line: no tab or line break may stand in a case.
    ASSERT_EQ(c.base.find_first_of(u"\t\r\n"), Text::npos) << c.name;
    ASSERT_EQ(c.link.find_first_of(u"\t\r\n"), Text::npos) << c.name;
    input += ToUtf8(c.base) + "\t" + ToUtf8(c.link) + "\n";
  }
  folder.Write("cases.txt", input);
  const ReferenceRun reference = RunReference(folder.PathOf("cases.txt"));
  ASSERT_TRUE(reference.failure.empty()) << reference.failure;
  ASSERT_EQ(reference.answers.size(), cases.size());
  // The reference is read as it answers: the first generated case, a query
  // alone on a page, keeps the page's path.
  EXPECT_EQ(reference.answers[siteCases + 1], "ok\thttp://127.0.0.1:8080/dir/page.htm?x");

  size_t rejected = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    const std::string& answer = reference.answers[i];
    const Text ours = ResolveLink(c.base, u"\\" + c.link);
    const std::string ourBytes = EncodeUrlText(ours);
    const std::string where = c.name + "\n  base: " + ToUtf8(c.base) + "\n  link: " + ToUtf8(c.link) +
                              "\n  ours: " + ToUtf8(ours) + "\n  WHATWG: " + answer;
    if (answer.rfind("error\t", 0) == 0) {
      // Where a browser makes no address, the plugin must not make one it
      // would send a request to.
      ++rejected;
      std::cout << "[ rejected ] " << ToUtf8(c.base) << " + " << ToUtf8(c.link) << " -> " << ToUtf8(ours) << "\n";
      EXPECT_FALSE(IsHttpUrl(ourBytes)) << where;
      continue;
    }
    ASSERT_EQ(answer.rfind("ok\t", 0), 0u) << where;
    EXPECT_EQ(SharedForm(ourBytes), SharedForm(answer.substr(3))) << where;
  }
  // The links a browser rejects, all generated ones: "//" and "https:" on
  // each of the 11 http bases, "//", "http:" and "http:?q" on the 2 https
  // ones (an empty host).
  EXPECT_EQ(rejected, 11u * 2 + 2u * 3);
  std::cout << "[ compared ] " << cases.size() << " links (" << siteCases << " from " << pagesRead
            << " sample pages), " << rejected << " rejected by both\n";
}

}  // namespace
}  // namespace velmora
