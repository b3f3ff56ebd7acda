// Pages on their way on threads of their own: found only once kept, handed
// to one caller only, stopped when pushed out or when their owner goes.
// (The ThreadSanitizer build runs these too.)
#include "browser/folders/PageLoads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "frame/Error.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fetch that beats until it is released or stopped, as a transfer does
// while no byte arrives.
class HeldFetch {
 public:
  PageLoads::Fetch Fetch() {
    return [this](PageLoad& load) {
      while (released_.wait_for(milliseconds(1)) != std::future_status::ready) load.Received(7);
      Fetched fetched;
      fetched.page = std::make_shared<FetchedPage>();
      return fetched;
    };
  }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// The kind of the failure a load ended with, if any.
std::optional<ErrorKind> FailureOf(const PageLoad& load) {
  try {
    load.Result();
  } catch (const Error& error) {
    return error.Kind();
  }
  return std::nullopt;
}

TEST(PageLoadsTest, ALoadIsTheCallersUntilKeptAndGoesToOneCallerOnly) {
  HeldFetch fetch;  // outlives the loads, whose threads use it
  PageLoads loads;
  const auto load = loads.Start(u"\\http://a/", u"http://a/", PageLoad::Arrival::kVisit, fetch.Fetch());
  EXPECT_FALSE(load->WaitDone(milliseconds(20)));
  EXPECT_EQ(loads.Find(u"\\http://a/"), nullptr) << "a load being waited for is no one else's";
  loads.Keep(load);
  EXPECT_EQ(loads.Find(u"\\http://a/"), load);
  fetch.Release();
  ASSERT_TRUE(load->WaitDone(seconds(60)));
  EXPECT_TRUE(load->Succeeded());
  EXPECT_TRUE(loads.Forget(*load));
  EXPECT_FALSE(loads.Forget(*load)) << "the second caller done with it is told it was taken";
  EXPECT_EQ(loads.Find(u"\\http://a/"), nullptr);
}

TEST(PageLoadsTest, KeepingPastTheBoundOrAgainForAFolderStopsTheOlderLoad) {
  HeldFetch fetches[PageLoads::kMostLoads + 2];
  PageLoads loads;
  std::vector<std::shared_ptr<PageLoad>> kept;
  for (size_t i = 0; i < PageLoads::kMostLoads + 1; ++i) {
    const Text path = u"\\http://a/" + ToText(static_cast<long long>(i));
    kept.push_back(loads.Start(path, path.substr(1), PageLoad::Arrival::kVisit, fetches[i].Fetch()));
    loads.Keep(kept.back());
  }
  ASSERT_TRUE(kept.front()->WaitDone(seconds(60))) << "the oldest load was stopped";
  EXPECT_EQ(FailureOf(*kept.front()), ErrorKind::Cancelled);
  EXPECT_EQ(loads.Find(u"\\http://a/0"), nullptr);
  // A second load of one folder takes the place of the first.
  const auto again = loads.Start(u"\\http://a/1", u"http://a/1", PageLoad::Arrival::kVisit,
                                 fetches[PageLoads::kMostLoads + 1].Fetch());
  loads.Keep(again);
  ASSERT_TRUE(kept[1]->WaitDone(seconds(60)));
  EXPECT_EQ(FailureOf(*kept[1]), ErrorKind::Cancelled);
  EXPECT_EQ(loads.Find(u"\\http://a/1"), again);
  EXPECT_FALSE(again->Done());
}

TEST(PageLoadsTest, TheOwnerGoingStopsEveryLoadAndWaitsForItsThread) {
  std::shared_ptr<PageLoad> kept, waited;
  HeldFetch first, second;
  {
    PageLoads loads;
    kept = loads.Start(u"\\http://a/", u"http://a/", PageLoad::Arrival::kVisit, first.Fetch());
    loads.Keep(kept);
    waited = loads.Start(u"\\http://b/", u"http://b/", PageLoad::Arrival::kConnect, second.Fetch());
  }
  EXPECT_TRUE(kept->Done());
  EXPECT_TRUE(waited->Done());
  EXPECT_EQ(FailureOf(*kept), ErrorKind::Cancelled);
  EXPECT_EQ(FailureOf(*waited), ErrorKind::Cancelled);
}

}  // namespace
}  // namespace velmora
