// Size queries and exchanges end by their limits even when a name look-up
// hangs, and an exchange then says that the name did not resolve: the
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
#include <optional>
#include <string>
#include <thread>

#include "frame/Error.h"
#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ScopedVariable.h"

namespace {

constexpr const char* kHangingName = "hang.test";

std::mutex gateMutex;
std::condition_variable gateOpened;
bool gateOpen = false;

// Holds every later look-up until the gate opens again.
void CloseGate() {
  std::lock_guard<std::mutex> lock(gateMutex);
  gateOpen = false;
}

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

// An exchange whose look-up is still running when a limit ends it: the
// name did not resolve, in the words of a look-up that failed at once; the
// limit that ended it is not blamed on a server that was never reached.
struct LookUpLimitCase {
  const char* name;
  bool deadline;             // the exchange has a deadline of one second
  const char* stallSeconds;  // else the stall limit is this
};
void PrintTo(const LookUpLimitCase& c, std::ostream* out) { *out << c.name; }

const LookUpLimitCase kLookUpLimitCases[] = {
    {"Deadline", true, nullptr},
    {"StallLimit", false, "1"},
};

class LookUpOutlivesTheLimit : public ::testing::TestWithParam<LookUpLimitCase> {};

TEST_P(LookUpOutlivesTheLimit, FailsAsANameThatDidNotResolve) {
  const LookUpLimitCase& c = GetParam();
  std::optional<testing_support::ScopedVariable> stall;
  if (c.stallSeconds != nullptr) stall.emplace("VELMORA_TEST_STALL_SECONDS", c.stallSeconds);
  CloseGate();
  struct GateOpener {
    ~GateOpener() { OpenGate(); }
  } opener;

  auto transport = NewCurlTransport();
  HttpRequest request;
  request.url = std::string("http://") + kHangingName + "/page.htm";
  if (c.deadline) request.deadline = Clock::now() + std::chrono::seconds(1);
  std::optional<Error> caught;
  try {
    transport->Exchange(request, [](const HttpHead&) -> BodySink* { return nullptr; });
  } catch (const Error& error) {
    caught = error;
  }
  ASSERT_TRUE(caught.has_value()) << "the exchange ended without an error";
  EXPECT_EQ(caught->Kind(), ErrorKind::NameNotResolved) << caught->what();
  EXPECT_EQ(caught->Message(), u"The request for \"http://hang.test/page.htm\" failed: Couldn't resolve host name "
                               u"(Could not resolve host: hang.test).")
      << caught->what();
  std::lock_guard<std::mutex> lock(gateMutex);
  EXPECT_FALSE(gateOpen) << "the look-up was let go before the exchange ended";
}

INSTANTIATE_TEST_SUITE_P(Table, LookUpOutlivesTheLimit, ::testing::ValuesIn(kLookUpLimitCases), test::CaseName());

}  // namespace
}  // namespace velmora
