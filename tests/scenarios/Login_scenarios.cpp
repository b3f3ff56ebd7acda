// Sites and proxies behind a password, as a user meets them: Debian's nginx
// asking Basic, Apache asking Digest, Squid asking for the proxy's login,
// each on loopback (tests/server/auth-servers-lib.sh). The host's questions
// are answered as a user answers them; the servers' own logs tell which
// requests carried which login.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"
#include "tests/support/HostPasswordStore.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using testing_support::HostPasswordStore;

// Values of Request::type for the questions a login can raise. OfType filters on them, so the
// scenarios can tell a site's questions from a proxy's.
constexpr int kRequestUserName = 1, kRequestPassword = 2, kRequestProxyUser = 4, kRequestProxyPassword = 5;
constexpr int kRequestYesNo = 9;

// An unset variable and an empty one both come back as an empty string, so callers test only for
// empty.
std::string Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

// One of the servers that ask for a login, as the runner started it.
struct AuthServer {
  // Also the middle of each variable's name: "BASIC" is read from VELMORA_TEST_BASIC_PORT and its
  // siblings. It must stay the first member, because Named() fills it by position.
  std::string name;  // BASIC, DIGEST, PROXY
  // 0 means no server is running; Missing() decides by this alone.
  int port = 0;
  std::string user, password, realm;
  fs::path log;

  // Never fails: without a port variable, or with one that is no number, the port stays 0. Callers
  // therefore check Missing() before they use the rest.
  static AuthServer Named(const std::string& name) {
    AuthServer server{name};
    const std::string port = Environment("VELMORA_TEST_" + name + "_PORT");
    server.port = port.empty() ? 0 : std::atoi(port.c_str());
    server.user = Environment("VELMORA_TEST_" + name + "_USER");
    server.password = Environment("VELMORA_TEST_" + name + "_PASSWORD");
    server.realm = Environment("VELMORA_TEST_" + name + "_REALM");
#if defined(_WIN32)
    // Wine shows the Unix root as drive Z:, so a log path such as /tmp/x.log opens as
    // Z:/tmp/x.log.
    server.log = fs::path("Z:" + Environment("VELMORA_TEST_" + name + "_LOG"));  // the machine's folders
#else
    server.log = fs::path(Environment("VELMORA_TEST_" + name + "_LOG"));
#endif
    return server;
  }
  // Why a scenario cannot run against it, or empty.
  std::string Missing() const {
    if (port != 0) return std::string();
    const std::string why = Environment("VELMORA_TEST_" + name + "_MISSING");
    // The runner's own reason is preferred; the fallback names the setting that starts these
    // servers.
    return why.empty() ? "the runner started no " + name + " server (AUTH_SERVERS)" : why;
  }
  U16 Url(const std::string& path) const { return U("http://127.0.0.1:" + std::to_string(port) + path); }
  // "127.0.0.1:<port>", as the plugin's questions and messages name it.
  std::string Server() const { return "127.0.0.1:" + std::to_string(port); }
  // The log's lines whose request begins "GET <target>" (or another
  // method), each "METHOD TARGET PROTOCOL STATUS SCHEME USER".
  std::vector<std::string> Logged(const std::string& request) const {
    // The file is read afresh on each call and from its beginning, so requests of earlier
    // scenarios count too. A log that cannot be opened gives an empty list.
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      // The added space ends the target, so "GET /pub/hello.txt" does not also match a longer name
      // such as /pub/hello.txt.bak.
      if (line.rfind(request + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the scenario would run on. The do/while makes it one statement, so it
// needs its semicolon and fits after an if.
#define REQUIRE_SERVER(server)                                                  \
  do {                                                                          \
    if (!(server).Missing().empty()) GTEST_SKIP() << (server).Missing();        \
  } while (false)

// [Connect] answered with `url`, then the user name and password questions.
Exec ConnectWithLogin(PluginDriver& d, const U16& url, const std::vector<std::pair<U16, U16>>& logins) {
  // Answers are queued before Execute and used up in the order of the questions. Two logins make
  // five: address, name, password, name, password. A question beyond the last answer counts as
  // cancelled.
  d.Answer(true, url);
  for (const auto& [user, password] : logins) {
    d.Answer(true, user);
    d.Answer(true, password);
  }
  return d.Execute(kRoot + kConnect);
}

// Keeps the order in which the questions were put, so element 0 is the first asked since the
// records were last cleared.
std::vector<Request> OfType(const PluginDriver& d, int type) {
  std::vector<Request> found;
  for (const Request& r : d.Requests()) {
    if (r.type == type) found.push_back(r);
  }
  return found;
}

// The expected bytes come from the folder the servers publish: "pub/hello.txt" here is
// /pub/hello.txt there. A change to the tree needs no change in the scenarios.
std::string TreeFile(const std::string& path) {
  return ReadBytes(fs::path(Environment("VELMORA_TEST_AUTH_TREE")) / path);
}

struct LoginCase {
  const char* server;  // BASIC or DIGEST
  const char* scheme;  // as the server's log names it
};

// One body for both schemes. They differ only in the server started and in the scheme word
// expected in its log.
void ASiteBehindAPasswordListsAndCopies(PluginDriver& d, const LoginCase& c) {
  const AuthServer server = AuthServer::Named(c.server);
  REQUIRE_SERVER(server);
  // The store is one object shared by the scenarios and outlives a plugin's unloading. A login
  // left in it could answer in place of the questions counted below.
  HostPasswordStore::Instance().Clear();
  ASSERT_TRUE(d.Load());
  // Whatever loading recorded is dropped, so the counts below cover the connection alone.
  d.ClearRecords();
  // A wrong password first, then the right one.
  const Exec connect = ConnectWithLogin(d, server.Url("/pub/"), {{U(server.user), u"not it"},
                                                                  {U(server.user), U(server.password)}});
  // This result sends the host on to the path now in connect.buffer, which the rest of the
  // scenario uses as its folder.
  EXPECT_EQ(connect.result, kExecSymlink) << MessageTexts(d);
  const std::vector<Request> users = OfType(d, kRequestUserName);
  // Fatal on a mismatch, because users[0] and users[1] are read next.
  ASSERT_EQ(users.size(), 2u) << "asked, refused, asked again";
  EXPECT_NE(Utf8(users[0].text).find(server.Server()), std::string::npos) << Utf8(users[0].text);
  EXPECT_NE(Utf8(users[0].text).find(server.realm), std::string::npos) << Utf8(users[0].text);
  EXPECT_NE(Utf8(users[1].text).find("refused"), std::string::npos) << Utf8(users[1].text);
  EXPECT_EQ(users[1].prefill, U(server.user)) << "the name given before is offered again";
  EXPECT_EQ(OfType(d, kRequestPassword).size(), 2u);
  // A refusal that is followed by another question is told in that question's text, not in a
  // message box.
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  // The host saw no password anywhere in the path it was sent to.
  EXPECT_EQ(Utf8(connect.buffer).find(server.password), std::string::npos);
  const Listing pub = d.List(connect.buffer);
  ASSERT_NE(pub.Find(u"hello.txt"), nullptr) << "the folder lists behind the password";
  EXPECT_NE(pub.Find(u"my notes.txt"), nullptr);

  // A copy goes with the login from the start: one request, no question.
  d.ClearRecords();
  const fs::path out = d.ScratchDir() / ("login-" + std::string(c.server));
  fs::create_directories(out);
  EXPECT_EQ(d.GetFile(connect.buffer + u"\\hello.txt", d.CopyTarget(out, u"hello.txt")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "hello.txt"), TreeFile("pub/hello.txt"));
  EXPECT_TRUE(OfType(d, kRequestUserName).empty());
  const std::vector<std::string> copies = server.Logged("GET /pub/hello.txt");
  // A copy that first went out without the login would leave a second line here, the one answered
  // 401.
  ASSERT_EQ(copies.size(), 1u);
  // Status, scheme and user are matched as one run, for example " 200 Basic " and then the user's
  // name.
  EXPECT_NE(copies[0].find(" 200 " + std::string(c.scheme) + " " + server.user), std::string::npos) << copies[0];

  // A folder copy asks nothing: every folder and file with the login.
  Walk walk;
  // The two StatusInfo calls bracket the folder copy as the host would, 0 before it and 1 after,
  // with the same operation code.
  d.StatusInfo(connect.buffer, 0, 3);
  CopyFolder(d, connect.buffer + u"\\docs", out / "docs", 1, walk);
  d.StatusInfo(connect.buffer, 1, 3);
  EXPECT_EQ(walk.files, 2u);
  EXPECT_EQ(walk.failed, 0u);
  EXPECT_EQ(ReadBytes(out / "docs" / "guide.txt"), TreeFile("pub/docs/guide.txt"));
  // The records were last cleared before the single copy, so this covers both copies.
  EXPECT_TRUE(OfType(d, kRequestUserName).empty()) << "the copy asked at most once: here not at all";
  for (const std::string& line : server.Logged("GET /pub/docs/")) {
    EXPECT_EQ(line.find(" 401 "), std::string::npos) << line;
  }
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  d.Unload();
}

void BasicSiteListsAndCopies(PluginDriver& d, const TestServer&) { ASiteBehindAPasswordListsAndCopies(d, {"BASIC", "Basic"}); }
void DigestSiteListsAndCopies(PluginDriver& d, const TestServer&) { ASiteBehindAPasswordListsAndCopies(d, {"DIGEST", "Digest"}); }

void ACancelledOrRefusedLoginSaysSoOnce(PluginDriver& d, const TestServer&) {
  const AuthServer server = AuthServer::Named("BASIC");
  REQUIRE_SERVER(server);
  HostPasswordStore::Instance().Clear();
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  d.Answer(true, server.Url("/pub/"));  // the user name question is then cancelled
  const Exec cancelled = d.Execute(kRoot + kConnect);
  // Not kExecSymlink: with no login there is no folder to go to, and the host stays where it is.
  EXPECT_EQ(cancelled.result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u) << MessageTexts(d);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("The server at " + server.Server() + " asks for a user name and password"),
            std::string::npos)
      << Utf8(Messages(d)[0].text);
  // Three wrong passwords: one message, and no fourth question.
  d.ClearRecords();
  const Exec refused = ConnectWithLogin(d, server.Url("/pub/"), {{u"alice", u"a"}, {u"alice", u"b"}, {u"alice", u"c"}});
  EXPECT_EQ(refused.result, kExecOk);
  // A fourth question would be recorded even though no answer is queued for it, and would make
  // this 4.
  EXPECT_EQ(OfType(d, kRequestUserName).size(), 3u);
  ASSERT_EQ(Messages(d).size(), 1u) << MessageTexts(d);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("refused the user name or password"), std::string::npos)
      << Utf8(Messages(d)[0].text);
  d.Unload();
}

void ALoginNeverFollowsARedirectToAnotherSite(PluginDriver& d, const TestServer& s) {
  const AuthServer server = AuthServer::Named("BASIC");
  REQUIRE_SERVER(server);
  HostPasswordStore::Instance().Clear();
  ASSERT_TRUE(d.Load());
  const Exec pub = ConnectWithLogin(d, server.Url("/pub/"), {{U(server.user), U(server.password)}});
  ASSERT_EQ(pub.result, kExecSymlink) << MessageTexts(d);
  // /away/, beside the folder, asks for the same login, then sends the
  // client on to the test server (the same host, another port), which
  // echoes the headers it got.
  const fs::path out = d.ScratchDir() / "away";
  fs::create_directories(out);
  // The ".." climbs from /pub/ to /away/ on the same server. The file written holds the body of
  // the last answer, so it shows which headers reached the second server.
  ASSERT_EQ(d.GetFile(pub.buffer + u"\\../away/", d.HostPath(out / "echo.txt")), kFileOk) << MessageTexts(d);
  const std::string echoed = ReadBytes(out / "echo.txt");
  // Shows that the file really is an echo of headers. Without this, an empty file would pass the
  // next check too.
  EXPECT_NE(echoed.find("Host:"), std::string::npos) << "the other server's echo: " << echoed;
  EXPECT_EQ(echoed.find("Authorization"), std::string::npos) << echoed;
  EXPECT_EQ(RequestsSeen(s, "GET /echo-headers"), 1u);
  d.Unload();
}

void ATypedPasswordNeverShows(PluginDriver& d, const TestServer&) {
  const AuthServer server = AuthServer::Named("BASIC");
  REQUIRE_SERVER(server);
  HostPasswordStore::Instance().Clear();
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  // "%20" is a space in an address, so the plugin has to decode the password before it sends it.
  const U16 typed = U("http://" + server.user + ":wonder%20land@127.0.0.1:" + std::to_string(server.port) + "/pub/");
  const Exec connect = ConnectTo(d, typed);
  ASSERT_EQ(connect.result, kExecSymlink) << MessageTexts(d);
  EXPECT_TRUE(OfType(d, kRequestUserName).empty()) << "the address gave the login";
  const Listing pub = d.List(connect.buffer);
  EXPECT_NE(pub.Find(u"hello.txt"), nullptr);
  // Adding the bookmark puts the address in the two places checked next: the settings file and the
  // root's list.
  EXPECT_EQ(d.Execute(connect.buffer + u"\\" + kAddBookmark).result, kExecOk);
  const std::string settings = ReadBytes(d.ModuleDir() / "velmora.ini");
  // "wonder" finds the password in its escaped form too, which a search for the plain one would
  // miss.
  for (const std::string& secret : {std::string("wonder"), server.password}) {
    EXPECT_EQ(Utf8(connect.buffer).find(secret), std::string::npos) << Utf8(connect.buffer);
    EXPECT_EQ(settings.find(secret), std::string::npos) << settings;
    for (const U16& name : d.List(kRoot).Names()) EXPECT_EQ(Utf8(name).find(secret), std::string::npos);
  }
  d.Unload();
}

void ThePasswordStoreKeepsALoginForTheNextRun(PluginDriver& d, const TestServer&) {
  const AuthServer server = AuthServer::Named("DIGEST");
  REQUIRE_SERVER(server);
  HostPasswordStore& store = HostPasswordStore::Instance();
  store.Clear();
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  // The queue follows the questions: address, user name, password, then the offer to keep them.
  d.Answer(true, server.Url("/pub/"));
  d.Answer(true, U(server.user));
  d.Answer(true, U(server.password));
  d.Answer(true, std::nullopt);  // yes: keep it in the store
  const Exec connect = d.Execute(kRoot + kConnect);
  ASSERT_EQ(connect.result, kExecSymlink) << MessageTexts(d);
  ASSERT_EQ(OfType(d, kRequestYesNo).size(), 1u) << "the plugin offers to keep the password";
  ASSERT_EQ(store.Entries().size(), 1u);
  // An entry's value is the user name, a tab and the password.
  EXPECT_EQ(store.Entries().begin()->second, U(server.user) + u"\t" + U(server.password));
  EXPECT_EQ(ReadBytes(d.ModuleDir() / "velmora.ini").find(server.password), std::string::npos)
      << "no password in the settings file";
  EXPECT_EQ(d.Execute(connect.buffer + u"\\" + kAddBookmark).result, kExecOk);
  // Cuts off the root's leading character, leaving the name the bookmark has in the root's list;
  // kRoot + bookmark is the full path again.
  const U16 bookmark = connect.buffer.substr(1);
  // The next run: the bookmark opens without a question.
  d.Unload();
  // The store is not cleared between the two loads, as it is what carries the login over.
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  ASSERT_NE(d.List(kRoot).Find(bookmark), nullptr);
  const Exec opened = d.Execute(kRoot + bookmark);
  EXPECT_EQ(opened.result, kExecSymlink) << MessageTexts(d);
  EXPECT_NE(d.List(opened.buffer).Find(u"hello.txt"), nullptr);
  EXPECT_TRUE(OfType(d, kRequestUserName).empty());
  EXPECT_TRUE(OfType(d, kRequestPassword).empty());
  EXPECT_TRUE(OfType(d, kRequestYesNo).empty()) << "a login from the store is not offered again";
  // Deleting the site's bookmark deletes its password.
  d.List(kRoot);
  EXPECT_TRUE(d.Delete(kRoot + bookmark));
  // The store held just this site's entry, so it must now be empty.
  EXPECT_TRUE(store.Entries().empty());
  d.Unload();
}

void AProxyThatAsksGetsItsOwnLogin(PluginDriver& d, const TestServer& s) {
  const AuthServer proxy = AuthServer::Named("PROXY");
  REQUIRE_SERVER(proxy);
#ifdef _WIN32
  GTEST_SKIP() << "Wine's WinHTTP takes no proxy from the user's settings (it reports auto-detection only, and its "
                  "automatic access type finds none), so no request of this host can reach the test's proxy";
#endif
  d.UseProxy("127.0.0.1:" + std::to_string(proxy.port));
  // Its destructor runs on every way out, also when a failed ASSERT returns early. Otherwise later
  // scenarios would still be sent through the proxy.
  struct NoProxyAtEnd {
    PluginDriver& d;
    ~NoProxyAtEnd() { d.UseProxy(""); }
  } noProxyAtEnd{d};
  HostPasswordStore::Instance().Clear();
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  // The page itself is on the plain test server, so the name and password queued next are meant
  // for the proxy's questions.
  d.Answer(true, s.Http("/site/index.htm"));
  d.Answer(true, U(proxy.user));
  d.Answer(true, U(proxy.password));
  const Exec connect = d.Execute(kRoot + kConnect);
  ASSERT_EQ(connect.result, kExecSymlink) << MessageTexts(d);
  // Counted by the proxy's own request types; a question put as a site's login would not be found
  // here.
  ASSERT_EQ(OfType(d, kRequestProxyUser).size(), 1u);
  EXPECT_EQ(OfType(d, kRequestProxyPassword).size(), 1u);
  EXPECT_NE(d.List(connect.buffer).Find(u"about.htm"), nullptr);
  const std::vector<std::string> through =
      proxy.Logged("GET http://127.0.0.1:" + std::to_string(s.http) + "/site/index.htm");
  // Must hold before back() is called, which needs at least one line.
  ASSERT_FALSE(through.empty()) << "the request went through the proxy";
  // Only the last line is checked, since a request refused for want of a login may stand before
  // it. The user follows the status directly here, with no scheme between.
  EXPECT_NE(through.back().find(" 200 " + proxy.user), std::string::npos) << through.back();
  d.Unload();
}

}  // namespace

// The rows leave out the third field, which the RootRecords row sets to false, so its default
// applies.
void AddLoginScenarios(std::vector<Scenario>& table) {
  table.push_back({"BasicSiteListsAndCopies", BasicSiteListsAndCopies});
  table.push_back({"DigestSiteListsAndCopies", DigestSiteListsAndCopies});
  table.push_back({"ACancelledOrRefusedLoginSaysSoOnce", ACancelledOrRefusedLoginSaysSoOnce});
  table.push_back({"ALoginNeverFollowsARedirectToAnotherSite", ALoginNeverFollowsARedirectToAnotherSite});
  table.push_back({"ATypedPasswordNeverShows", ATypedPasswordNeverShows});
  table.push_back({"ThePasswordStoreKeepsALoginForTheNextRun", ThePasswordStoreKeepsALoginForTheNextRun});
  table.push_back({"AProxyThatAsksGetsItsOwnLogin", AProxyThatAsksGetsItsOwnLogin});
}

}  // namespace velmora::scenarios
