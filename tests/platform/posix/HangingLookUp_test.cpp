// Size queries end by their deadline even when a name look-up hangs: the
// look-up of "hang.test" below waits until the test lets it go, as a
// resolver that gets no answer does. This program's own getaddrinfo stands
// in front of the C library's for every caller in it, libcurl included.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"

namespace {

constexpr const char* kHangingName = "hang.test";

std::mutex gateMutex;
std::condition_variable gateOpened;
bool gateOpen = false;

// Lets every waiting look-up go (with no answer) and every later one pass.
void OpenGate() {
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    gateOpen = true;
  }
  gateOpened.notify_all();
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, kHangingName) == 0) {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateOpened.wait(lock, [] { return gateOpen; });
    return EAI_AGAIN;
  }
  return real(node, service, hints, result);
}

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CurlHeadBatch, EndsByItsDeadlineWhileANameLookUpHangs) {
  const auto server = testing_support::TestServerUrls::FromEnvironment();
  ASSERT_TRUE(server.Complete()) << "run through tests/posix/run-native-test.sh, which starts the test server";
  // Lets the look-up go a long while after the deadline: a batch that waited
  // for it returns only after that.
  std::atomic<bool> letGo{false};
  std::thread keeper([&] {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateOpened.wait_for(lock, std::chrono::seconds(30), [] { return gateOpen; });
    lock.unlock();
    letGo = true;
    OpenGate();
  });

  auto transport = NewCurlTransport();
  {
    auto batch = transport->NewHeadBatch(2, Clock::now() + std::chrono::seconds(1));
    ASSERT_NE(batch, nullptr);
    batch->Add(0, std::string("http://") + kHangingName + "/file.zip");
    batch->Add(1, server.http + "/sized/1234/-/answered.zip");
    bool answered[2] = {false, false};
    size_t ended = 0;
    while (ended < 2) {
      const auto done = batch->Wait();
      ASSERT_FALSE(done.empty());
      for (const auto& d : done) {
        answered[d.id] = d.answered;
        ++ended;
      }
    }
    EXPECT_FALSE(letGo) << "the batch waited for the look-up";
    EXPECT_FALSE(answered[0]);
    EXPECT_TRUE(answered[1]);
  }
  EXPECT_FALSE(letGo) << "ending the batch waited for the look-up";
  transport.reset();
  EXPECT_FALSE(letGo) << "ending the transport waited for the look-up";
  OpenGate();
  keeper.join();
}

}  // namespace
}  // namespace velmora
