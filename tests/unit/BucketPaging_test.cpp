// A bucket folder's pages asked one after the other: the addresses asked,
// the entries kept, and the servers that answer in circles or with another
// listing, each stopped.
#include "browser/folders/BucketPaging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/url/BucketAddresses.h"
#include "frame/Error.h"

namespace velmora {
namespace {

BucketObject Object(const char16_t* key) { return BucketObject{key, 1, std::nullopt}; }

BucketPage Page(const char16_t* prefix, std::vector<BucketObject> objects, std::vector<Text> prefixes = {}) {
  BucketPage page;
  page.name = u"b";
  page.prefix = prefix;
  page.delimiter = Text(u"/");
  page.objects = std::move(objects);
  page.commonPrefixes = std::move(prefixes);
  return page;
}

std::vector<std::string> Keys(const BucketFolder& folder) {
  std::vector<std::string> keys;
  for (const BucketObject& object : folder.objects) keys.push_back(ToUtf8(object.key));
  for (const Text& prefix : folder.folders) keys.push_back(ToUtf8(prefix) + " (folder)");
  return keys;
}

std::string Next(const BucketPaging& paging) { return paging.Next() ? ToUtf8(*paging.Next()) : "none"; }

TEST(BucketPagingTest, OnlyWhatLiesDirectlyInTheFolderIsKeptOnce) {
  BucketPage page = Page(u"a/", {Object(u"a/"), Object(u"a/x.txt"), Object(u"a/deeper/y.txt"), Object(u"b/z.txt"),
                                 Object(u"a/x.txt"), Object(u"a/ spaced ")},
                         {u"a/sub/", u"a/sub/", u"a/no-slash", u"a//", u"b/other/", u"a/two/levels/"});
  BucketPaging paging(u"http://127.0.0.1:9000/b?delimiter=%2F&prefix=a%2F", page, 100);
  EXPECT_EQ(Next(paging), "none");
  const BucketFolder folder = std::move(paging).Folder();
  EXPECT_EQ(ToUtf8(folder.address), "http://127.0.0.1:9000/b/");
  EXPECT_EQ(ToUtf8(folder.prefix), "a/");
  EXPECT_EQ(Keys(folder), (std::vector<std::string>{"a/x.txt", "a/ spaced ", "a/sub/ (folder)"}));
  EXPECT_EQ(folder.requests, 1u);
}

TEST(BucketPagingTest, AnAddressListedOtherwiseIsAskedAgainByFolders) {
  // The bucket's address alone lists every key, with no delimiter.
  BucketPage all = Page(u"", {Object(u"top.txt"), Object(u"a/x.txt")});
  all.delimiter.reset();
  all.truncated = true;
  BucketPaging paging(u"http://bucket.example/", all, 100);
  EXPECT_EQ(Next(paging), "http://bucket.example/?delimiter=%2F&prefix=");
  paging.Take(Page(u"", {Object(u"top.txt")}, {u"a/"}));
  EXPECT_EQ(Next(paging), "none");
  const BucketFolder folder = std::move(paging).Folder();
  EXPECT_EQ(Keys(folder), (std::vector<std::string>{"top.txt", "a/ (folder)"}));
  EXPECT_EQ(folder.requests, 2u);
}

TEST(BucketPagingTest, VersionOneGoesOnFromTheMarker) {
  BucketPage first = Page(u"", {Object(u"k1")}, {u"p1/"});
  first.truncated = true;
  first.nextMarker = u"p1/";
  BucketPaging paging(u"http://h/b", first, 100);
  EXPECT_EQ(Next(paging), "http://h/b/?delimiter=%2F&prefix=&marker=p1%2F");
  // No NextMarker: the later of the last key and the last prefix.
  BucketPage second = Page(u"", {Object(u"q + r")}, {u"p2/"});
  second.marker = u"p1/";
  second.truncated = true;
  paging.Take(second);
  EXPECT_EQ(Next(paging), "http://h/b/?delimiter=%2F&prefix=&marker=q%20%2B%20r");
  BucketPage third = Page(u"", {Object(u"z")});
  third.marker = u"q + r";
  paging.Take(third);
  EXPECT_EQ(Next(paging), "none");
  EXPECT_EQ(Keys(std::move(paging).Folder()), (std::vector<std::string>{"k1", "q + r", "z", "p1/ (folder)",
                                                                          "p2/ (folder)"}));
}

TEST(BucketPagingTest, VersionTwoGoesOnFromTheToken) {
  BucketPage first = Page(u"d\u00fcr/", {Object(u"d\u00fcr/a")});
  first.secondVersion = true;
  first.truncated = true;
  first.nextContinuationToken = u"1ue/Gc+x=";
  BucketPaging paging(u"http://h:9000/b/?list-type=2&delimiter=%2F&prefix=d%C3%BCr%2F", first, 100);
  EXPECT_EQ(Next(paging), "http://h:9000/b/?list-type=2&delimiter=%2F&prefix=d%C3%BCr%2F&continuation-token=1ue%2FGc%2Bx%3D");
  BucketPage second = Page(u"d\u00fcr/", {Object(u"d\u00fcr/b")});
  second.secondVersion = true;
  second.continuationToken = u"1ue/Gc+x=";
  paging.Take(second);
  EXPECT_EQ(Next(paging), "none");
}

TEST(BucketPagingTest, AFolderPastTheLimitIsCut) {
  BucketPage first = Page(u"", {Object(u"a"), Object(u"b"), Object(u"c")}, {u"d/"});
  first.truncated = true;
  first.nextMarker = u"d/";
  BucketPaging paging(u"http://h/b", first, 3);
  EXPECT_EQ(Next(paging), "none") << "nothing more is asked";
  const BucketFolder folder = std::move(paging).Folder();
  EXPECT_TRUE(folder.cut);
  EXPECT_EQ(Keys(folder), (std::vector<std::string>{"a", "b", "c"}));
}

// Pages that do not go on with the listing: the paging stops with an Error.
TEST(BucketPagingTest, ServersThatAnswerInCirclesOrOtherwiseAreStopped) {
  const auto truncated = [](BucketPage page, const char16_t* marker, const char16_t* next) {
    page.truncated = true;
    page.marker = marker;
    page.nextMarker = next;
    return page;
  };
  struct Case {
    const char* name;
    BucketPage second;
  };
  const Case cases[] = {
      {"the same marker again", truncated(Page(u"", {Object(u"n")}), u"m", u"m")},
      {"a marker that goes back", truncated(Page(u"", {Object(u"n")}), u"m", u"a")},
      {"another prefix", truncated(Page(u"x/", {Object(u"x/n")}), u"m", u"z")},
      {"no delimiter", [&] {
         BucketPage page = Page(u"", {Object(u"n")});
         page.delimiter.reset();
         return page;
       }()},
      {"another bucket", [&] {
         BucketPage page = Page(u"", {Object(u"n")});
         page.name = u"other";
         return page;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BucketPaging paging(u"http://h/b", truncated(Page(u"", {Object(u"k")}), u"", u"m"), 100);
    ASSERT_EQ(Next(paging), "http://h/b/?delimiter=%2F&prefix=&marker=m");
    EXPECT_THROW(paging.Take(c.second), Error);
  }
  // Tokens that go round, each page bringing nothing new: stopped at the
  // limit of such pages.
  BucketPage first = Page(u"", {Object(u"k")});
  first.secondVersion = true;
  first.truncated = true;
  first.nextContinuationToken = u"a";
  BucketPaging circling(u"http://h/b", first, 100);
  size_t pages = 1;
  const auto go = [&] {
    for (;; ++pages) {
      BucketPage again = first;
      again.nextContinuationToken = pages % 2 ? u"b" : u"a";
      circling.Take(again);
    }
  };
  EXPECT_THROW(go(), Error);
  EXPECT_EQ(pages, BucketPaging::kMostPagesOfNothingNew);
  // A truncated page that says nothing of where to go on.
  BucketPage silent = Page(u"", {Object(u"k")});
  silent.secondVersion = true;
  silent.truncated = true;
  EXPECT_THROW(BucketPaging(u"http://h/b", silent, 100), Error);
  // Asked again from the start, an answer from the middle.
  BucketPage all = Page(u"", {Object(u"k")});
  all.delimiter.reset();
  BucketPaging restarted(u"http://h/b", all, 100);
  EXPECT_THROW(restarted.Take(truncated(Page(u"", {Object(u"n")}), u"m", u"z")), Error);
}

TEST(BucketAddressesTest, KeysGoOutAsS3ReadsThem) {
  EXPECT_EQ(EncodeBucketKey(u"a b/c+d%e.txt"), "a%20b/c%2Bd%25e.txt");
  EXPECT_EQ(EncodeBucketKey(u"\u041e\u0442\u0447\u0435\u0442.txt"), "%D0%9E%D1%82%D1%87%D0%B5%D1%82.txt");
  EXPECT_EQ(EncodeBucketKey(u"~keep-._ &?#=:@!'()*,;[]"), "~keep-._%20%26%3F%23%3D%3A%40%21%27%28%29%2A%2C%3B%5B%5D");
  EXPECT_EQ(EncodeBucketKey(u"\U0001F600"), "%F0%9F%98%80");
  EXPECT_EQ(ToUtf8(BucketObjectUrl(u"http://h:9000/b/", u"x y.txt")), "http://h:9000/b/x%20y.txt");
}

TEST(BucketAddressesTest, TheBucketsAddressIsTheAnswersWithoutItsQuery) {
  EXPECT_EQ(ToUtf8(BucketAddressOf(u"http://h:9000/b")), "http://h:9000/b/");
  EXPECT_EQ(ToUtf8(BucketAddressOf(u"http://h:9000/b/")), "http://h:9000/b/");
  EXPECT_EQ(ToUtf8(BucketAddressOf(u"http://b.h/?prefix=a/#x")), "http://b.h/");
  EXPECT_EQ(ToUtf8(BucketAddressOf(u"http://b.h")), "http://b.h/");
}

TEST(BucketAddressesTest, QueryParametersAreDecoded) {
  EXPECT_EQ(QueryParameter(u"http://h/b?delimiter=%2F&prefix=a+b%2F%C3%BC", u"prefix"), Text(u"a b/\u00fc"));
  EXPECT_EQ(QueryParameter(u"http://h/b?prefix=\u00fc\U0001F600&x", u"prefix"), Text(u"\u00fc\U0001F600"));
  EXPECT_EQ(QueryParameter(u"http://h/b?prefix", u"prefix"), Text());
  EXPECT_EQ(QueryParameter(u"http://h/b?xprefix=1#prefix=2", u"prefix"), std::nullopt);
  EXPECT_EQ(QueryParameter(u"http://h/b", u"prefix"), std::nullopt);
}

}  // namespace
}  // namespace velmora
