// Storage buckets as folders, against a real S3-compatible server on
// loopback (s3rver, tests/server/s3-server-lib.sh: the bucket velmora-data
// of 2,500 keys, and vbucket by its host): the folder of a bucket's
// address, its prefixes as folders entered and copied, paging at 1,000
// keys, both listing versions, and keys with spaces, "+", "%" and UTF-8.
// The server's own log tells what was asked.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDirectory = 0x10;
constexpr int kStart = 0, kEnd = 1, kOpGetMulti = 3;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// A folder of the machine's, as this host's programs name it.
fs::path MachinePath(const std::string& path) {
#if defined(_WIN32)
  return fs::u8path("Z:" + path);
#else
  return fs::u8path(path);
#endif
}

// The S3 server as the runner started it.
struct S3Server {
  int port = 0;
  std::string bucket, vhost;
  fs::path tree, vhostTree, log;

  static S3Server FromEnvironment() {
    S3Server s;
    const std::string port = Environment("VELMORA_TEST_S3_PORT");
    s.port = port.empty() ? 0 : std::atoi(port.c_str());
    s.bucket = Environment("VELMORA_TEST_S3_BUCKET");
    s.vhost = Environment("VELMORA_TEST_S3_VHOST");
    s.tree = MachinePath(Environment("VELMORA_TEST_S3_TREE"));
    s.vhostTree = MachinePath(Environment("VELMORA_TEST_S3_VHOST_TREE"));
    s.log = MachinePath(Environment("VELMORA_TEST_S3_LOG"));
    return s;
  }
  std::string Missing() const {
    if (port != 0) return std::string();
    const std::string why = Environment("VELMORA_TEST_S3_MISSING");
    return why.empty() ? "the runner started no S3 server (S3_SERVER)" : why;
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port); }
  U16 Url(const std::string& path) const { return U(Address() + path); }
  // The log's lines so far: "METHOD TARGET HOST".
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The lines logged since `mark` lines were.
  std::vector<std::string> LoggedSince(size_t mark) const {
    std::vector<std::string> lines = Logged();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())));
    return lines;
  }
};

#define REQUIRE_S3(server)                                              \
  do {                                                                  \
    if (!(server).Missing().empty()) GTEST_SKIP() << (server).Missing(); \
  } while (false)

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "  " + line + "\n";
  return all;
}

// Seconds since 1970 of an S3 date ("2027-01-04T00:31:20.000Z"), by the
// civil calendar.
long long UnixSecondsOfS3Date(const std::string& date) {
  const int y = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(5, 2)), d = std::stoi(date.substr(8, 2));
  const long long yy = y - (m <= 2);
  const long long era = yy / 400;
  const long long yoe = yy - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return days * 86400 + std::stoi(date.substr(11, 2)) * 3600 + std::stoi(date.substr(14, 2)) * 60 +
         std::stoi(date.substr(17, 2));
}

// Its FILETIME ticks, to the millisecond it gives.
uint64_t TicksOfS3Date(const std::string& date) {
  return static_cast<uint64_t>(UnixSecondsOfS3Date(date) + 11644473600LL) * 10000000ULL +
         static_cast<uint64_t>(std::stoi(date.substr(20, 3))) * 10000ULL;
}

// UTF-8 as the host's UTF-16.
U16 FromUtf8Text(const std::string& utf8) {
  U16 text;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    if (code >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(code);
    }
    i += length;
  }
  return text;
}

// The LastModified the server's own listing (asked by this process) gives
// `key` of the top of `bucket`, or "".
std::string ListedDate(const S3Server& s, const std::string& key) {
  const std::optional<std::string> xml = GetFromTestServer(s.port, "/" + s.bucket + "/?delimiter=%2F&prefix=");
  if (!xml) return std::string();
  const std::string marker = "<Key>" + key + "</Key><LastModified>";
  const size_t at = xml->find(marker);
  return at == std::string::npos ? std::string() : xml->substr(at + marker.size(), 24);
}

// The names of a listing, sorted, folders marked "name/".
std::vector<std::string> Described(const Listing& listing) {
  std::vector<std::string> names;
  for (const Entry& e : listing.entries) names.push_back(Utf8(e.name) + ((e.attributes & kDirectory) ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// What `diff -r a b` would say, a line a difference.
std::vector<std::string> Differences(const fs::path& a, const fs::path& b) {
  std::vector<std::string> found;
  const auto files = [](const fs::path& root) {
    std::vector<std::string> all;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (item.is_regular_file()) all.push_back(fs::relative(item.path(), root).generic_u8string());
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> left = files(a), right = files(b);
  for (const std::string& name : left) {
    if (!std::binary_search(right.begin(), right.end(), name)) {
      found.push_back("only in the source: " + name);
    } else if (ReadBytes(a / fs::u8path(name)) != ReadBytes(b / fs::u8path(name))) {
      found.push_back("differs: " + name);
    }
  }
  for (const std::string& name : right) {
    if (!std::binary_search(left.begin(), left.end(), name)) found.push_back("only in the copy: " + name);
  }
  return found;
}

// The bucket's address typed without its "/": the folder of its top, asked
// again by folders; its files with their exact sizes and the server's
// dates, its prefixes as folders.
void BucketTopIsAFolder(PluginDriver& d, const TestServer&) {
  const S3Server s = S3Server::FromEnvironment();
  REQUIRE_S3(s);
  const std::string date = ListedDate(s, "readme.txt");
  ASSERT_EQ(date.size(), 24u) << "the server's own listing names readme.txt";
  ASSERT_TRUE(d.Load());
  const size_t mark = s.Logged().size();
  const U16 top = s.Url("/" + s.bucket);
  const Listing listing = Visit(d, top);
  ASSERT_TRUE(listing.valid);
  std::vector<std::string> expected = {Utf8(d.SavePageEntry()), Utf8(kAddBookmark), "100% sure.txt",
                                       "100%+more/", "a+b.txt", "caf\xC3\xA9 menu.txt", "many/", "my notes.txt",
                                       "nested/", "odd names/", "readme.txt", "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Described(listing), expected);
  for (const char* name : {"readme.txt", "100% sure.txt", "a+b.txt", "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt"}) {
    SCOPED_TRACE(name);
    const Entry* entry = listing.Find(FromUtf8Text(name));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->attributes, 0u);
    EXPECT_EQ(entry->size, fs::file_size(s.tree / fs::u8path(name))) << "the exact size";
  }
  const Entry* readme = listing.Find(u"readme.txt");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->written, TicksOfS3Date(date)) << date;
  EXPECT_EQ(readme->created, TicksOfS3Date(date));
  const Entry* many = listing.Find(u"many");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->attributes, kDirectory);
  EXPECT_EQ(many->size, 0u);
  // The address as typed, then the top by folders: nothing else, no HEAD.
  EXPECT_EQ(s.LoggedSince(mark), (std::vector<std::string>{
                                     "GET /" + s.bucket + " 127.0.0.1:" + std::to_string(s.port),
                                     "GET /" + s.bucket + "/?delimiter=%2F&prefix= 127.0.0.1:" + std::to_string(s.port)}))
      << Lines(s.LoggedSince(mark));

  // A file of it copies by its object's URL, dated by the server.
  const fs::path out = d.ScratchDir() / "bucket-top";
  fs::create_directories(out);
  EXPECT_EQ(d.GetFile(kRoot + top + u"\\100% sure.txt", d.CopyTarget(out, u"100% sure.txt")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "100% sure.txt"), ReadBytes(s.tree / "100% sure.txt"));
  EXPECT_EQ(ModifiedUnixSeconds(out / "100% sure.txt"), UnixSecondsOfS3Date(ListedDate(s, "100% sure.txt")));
  d.Unload();
}

// A folder of 1,500 keys comes in two pages, the second from the first's
// NextMarker; with list-type=2 in the address, from its continuation
// token. The bucket's address with its "/" lists the same.
void FolderPagesAtAThousand(PluginDriver& d, const TestServer&) {
  const S3Server s = S3Server::FromEnvironment();
  REQUIRE_S3(s);
  ASSERT_TRUE(d.Load());
  const std::string host = " 127.0.0.1:" + std::to_string(s.port);
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "list-type=2" : "version 1");
    const U16 top = s.Url("/" + s.bucket + (second ? "/?list-type=2" : "/"));
    ASSERT_TRUE(Visit(d, top).valid);
    const size_t mark = s.Logged().size();
    const Listing many = d.List(kRoot + top + u"\\many");
    ASSERT_TRUE(many.valid);
    EXPECT_EQ(many.entries.size(), 1500u) << "no page entries in a folder entry";
    ASSERT_NE(many.Find(u"item-1500.txt"), nullptr);
    ASSERT_NE(many.Find(u"item-0001.txt"), nullptr);
    EXPECT_EQ(many.Find(u"item-1500.txt")->size, fs::file_size(s.tree / "many" / "item-1500.txt"));
    const std::string listing = "GET /" + s.bucket + (second ? "/?list-type=2&" : "/?") + "delimiter=%2F&prefix=many%2F";
    const std::vector<std::string> asked = s.LoggedSince(mark);
    ASSERT_EQ(asked.size(), 2u) << Lines(asked);
    EXPECT_EQ(asked[0], listing + host);
    if (second) {
      EXPECT_EQ(asked[1].rfind(listing + "&continuation-token=", 0), 0u) << asked[1];
    } else {
      EXPECT_EQ(asked[1], listing + "&marker=many%2Fitem-1000.txt" + host);
    }
  }
  d.Unload();
}

// The whole bucket copied as a host copies folders: each folder listed,
// each file fetched, byte for byte as the source, every key's name as it
// is; each folder's copy asks only below its own prefix.
void BucketCopiesWhole(PluginDriver& d, const TestServer&) {
  const S3Server s = S3Server::FromEnvironment();
  REQUIRE_S3(s);
  ASSERT_TRUE(d.Load());
  const U16 top = s.Url("/" + s.bucket + "/");
  const Listing listing = Visit(d, top);
  ASSERT_TRUE(listing.valid);
  const fs::path out = d.ScratchDir() / "bucket-whole";
  fs::create_directories(out);
  Walk walk;
  d.StatusInfo(kRoot + top, kStart, kOpGetMulti);
  for (const Entry& entry : listing.entries) {
    if (entry.name == d.SavePageEntry() || entry.name == kAddBookmark) continue;
    const size_t mark = s.Logged().size();
    if (entry.attributes & kDirectory) {
      CopyFolder(d, kRoot + top + u"\\" + entry.name, out / fs::u8path(Utf8(entry.name)), 1, walk);
      // Nothing outside the folder: its listings and its objects only.
      const std::string below = Utf8(entry.name);
      for (const std::string& line : s.LoggedSince(mark)) {
        const bool listingOfIt = line.find("&prefix=") != std::string::npos;
        const bool objectOfIt = line.rfind("GET /" + s.bucket + "/", 0) == 0 && line.find('?') == std::string::npos;
        EXPECT_TRUE(listingOfIt || objectOfIt) << line;
      }
    } else {
      ++walk.files;
      walk.failed += d.GetFile(kRoot + top + u"\\" + entry.name, d.CopyTarget(out, entry.name)) == kFileOk ? 0 : 1;
    }
  }
  d.StatusInfo(kRoot + top, kEnd, kOpGetMulti);
  std::cout << "[ copied ] " << walk.files << " files, " << walk.folders << " folders\n";
  EXPECT_EQ(walk.files, 2500u);
  EXPECT_EQ(walk.failed, 0u);
  // many, nested and its 10 + 90 folders, "odd names", its deep, 100%+more.
  EXPECT_EQ(walk.folders, 1u + 1u + 10u + 90u + 1u + 1u + 1u);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  const std::vector<std::string> differences = Differences(s.tree, out);
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, the first: " << differences.front();
  d.Unload();
}

// A bucket by its host, "http://vbucket.s3.velmora.test:PORT/": listed,
// entered and copied from its own host name.
void BucketByItsHost(PluginDriver& d, const TestServer&) {
  const S3Server s = S3Server::FromEnvironment();
  REQUIRE_S3(s);
  if (Environment("VELMORA_TEST_HOST_NAMES_RESOLVE") != "1") {
    GTEST_SKIP() << s.vhost << " resolves only in the runner's private namespace, which this run has not";
  }
  ASSERT_TRUE(d.Load());
  const std::string host = s.vhost + ":" + std::to_string(s.port);
  const U16 top = U("http://" + host + "/");
  const size_t mark = s.Logged().size();
  const Listing listing = Visit(d, top);
  ASSERT_TRUE(listing.valid);
  std::vector<std::string> expected = {Utf8(d.SavePageEntry()), Utf8(kAddBookmark), "docs/", "readme.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Described(listing), expected);
  const Listing docs = d.List(kRoot + top + u"\\docs");
  EXPECT_EQ(Described(docs), (std::vector<std::string>{"a b.txt", "guide.txt"}));
  const fs::path out = d.ScratchDir() / "bucket-host";
  fs::create_directories(out);
  EXPECT_EQ(d.GetFile(kRoot + top + u"\\docs\\a b.txt", d.CopyTarget(out, u"a b.txt")), kFileOk);
  EXPECT_EQ(ReadBytes(out / "a b.txt"), ReadBytes(s.vhostTree / "docs" / "a b.txt"));
  EXPECT_EQ(s.LoggedSince(mark), (std::vector<std::string>{"GET / " + host,
                                                           "GET /?delimiter=%2F&prefix= " + host,
                                                           "GET /?delimiter=%2F&prefix=docs%2F " + host,
                                                           "GET /docs/a%20b.txt " + host}))
      << Lines(s.LoggedSince(mark));
  d.Unload();
}

// A folder of more keys than a listing shows: the first ones, one message,
// and no page past them asked.
void FolderPastTheLinkLimitIsCut(PluginDriver& d, const TestServer&) {
  const S3Server s = S3Server::FromEnvironment();
  REQUIRE_S3(s);
  const testing_support::ScopedVariable mostLinks("VELMORA_TEST_MOST_LINKS", "1200");
  ASSERT_TRUE(d.Load());
  const U16 top = s.Url("/" + s.bucket + "/");
  ASSERT_TRUE(Visit(d, top).valid);
  d.ClearRecords();
  const size_t mark = s.Logged().size();
  const Listing many = d.List(kRoot + top + u"\\many");
  EXPECT_EQ(many.entries.size(), 1200u);
  EXPECT_NE(many.Find(u"item-1200.txt"), nullptr);
  EXPECT_EQ(many.Find(u"item-1201.txt"), nullptr);
  const std::vector<Request> messages = Messages(d);
  ASSERT_EQ(messages.size(), 1u) << MessageTexts(d);
  EXPECT_NE(Utf8(messages[0].text).find("has more than 1200 entries; the first 1200 are listed"), std::string::npos)
      << Utf8(messages[0].text);
  EXPECT_EQ(s.LoggedSince(mark).size(), 2u) << Lines(s.LoggedSince(mark));
  d.Unload();
}

}  // namespace

void AddBucketScenarios(std::vector<Scenario>& table) {
  table.push_back({"BucketTopIsAFolder", &BucketTopIsAFolder});
  table.push_back({"BucketFolderPagesAtAThousand", &FolderPagesAtAThousand});
  table.push_back({"BucketCopiesWhole", &BucketCopiesWhole});
  table.push_back({"BucketByItsHost", &BucketByItsHost});
  table.push_back({"BucketFolderPastTheLinkLimitIsCut", &FolderPastTheLinkLimitIsCut});
}

}  // namespace velmora::scenarios
