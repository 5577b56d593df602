// Many GETs at once on one thread: each ends on its own however many others
// wait, with the getter's limits and error codes, and an abandoned one ends
// at once without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reception/CurlTransfers.h"
#include "reception/InternetError.h"
#include "tests/reception/TestMessageServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How each transfer ended, by name: "status body" or "error code".
class CEnds {
 public:
  CCurlTransfers::CDone For(const std::string& name) {
    return
        [this, name](CHttpAnswer answer, std::exception_ptr failure, std::shared_ptr<void> hold) {
          std::string outcome = std::to_string(answer.status) + " " + answer.body;
          if (failure) {
            try {
              std::rethrow_exception(failure);
            } catch (const CWin32Exception& e) {
              outcome = "error " + std::to_string(e.GetCode());
            }
          }
          std::lock_guard lock(m_mutex);
          m_ends[name] = outcome;
          if (hold) m_holds.push_back(std::move(hold));
          m_changed.notify_all();
        };
  }
  // Drops the holds of the bodies handed over so far.
  void Release() {
    std::vector<std::shared_ptr<void>> holds;
    std::lock_guard lock(m_mutex);
    holds.swap(m_holds);
  }
  // The outcome of name, waiting for it up to limit; empty when none came.
  std::string Of(const std::string& name, Clock::duration limit = 20s) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return m_ends.count(name) != 0; });
    return m_ends.count(name) ? m_ends[name] : "";
  }
  std::size_t Count() {
    std::lock_guard lock(m_mutex);
    return m_ends.size();
  }
  // Waits up to limit for count ends.
  bool Reach(std::size_t count, Clock::duration limit = 20s) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_ends.size() >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, std::string> m_ends;
  std::vector<std::shared_ptr<void>> m_holds;
};

TEST(CurlTransfersTest, EachTransferEndsOnItsOwnHoweverManyWaitAndAnAbandonedOneEndsAtOnce) {
  CTestMessageServer server;
  server.Fault("SILENT", "slow", "60", 100);
  server.Fault("DRIP", "drip", "10000000", 100);
  server.Fault("GONE", "status", "404", 100);
  server.Fault("HUGE", "bloat", "70000000", 100);
  server.Fault("GOOD", "body", "picture", 100);
  CEnds ends;
  auto transfers = std::make_unique<CCurlTransfers>();
  std::vector<CCurlTransfers::CId> slow;
  for (int i = 0; i < 20; ++i) {
    // Built piece by piece: GCC 12 at -O3 warns wrongly of an overlap in
    // "/" + std::to_string(i).
    std::string path = std::to_string(i);
    path.insert(path.begin(), '/');
    path += i % 2 ? "?c=DRIP" : "?c=SILENT";
    slow.push_back(transfers->Begin(server.Url(path), ends.For(std::to_string(i))));
  }
  transfers->Begin(server.Url("/?c=GOOD"), ends.For("good"));
  transfers->Begin(server.Url("/?c=GONE"), ends.For("gone"));
  transfers->Begin(server.Url("/?c=HUGE"), ends.For("huge"));
  // Long before any of the slow ones could end: an answer, an HTTP error
  // as an answer, and an answer past the size cap as a failed transfer.
  EXPECT_EQ(ends.Of("good"), "200 picture");
  EXPECT_EQ(ends.Of("gone"), "404 fault\n");
  EXPECT_EQ(ends.Of("huge"), "error " + std::to_string(kErrorInternetConnectionAborted));
  for (int wait = 0; wait < 2000 && server.Log().size() < 23; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server.Log().size(), 23u);  // every one asked for at once
  EXPECT_EQ(transfers->GetCount(), 20u);

  transfers->Abandon(slow[0]);
  transfers->Abandon(slow[1]);
  transfers->Abandon(slow[1]);
  EXPECT_EQ(transfers->GetCount(), 18u);
  const Clock::time_point start = Clock::now();
  transfers.reset();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(ends.Count(), 3u);  // none of the slow ones said a word
}

TEST(CurlTransfersTest, TheTotalLimitEndsASteadyDripAndAStalledOneEndsAtTheStallLimit) {
  CTestMessageServer server;
  server.Fault("DRIP", "drip", "60", 2);
  server.Fault("SILENT", "slow", "60", 2);
  CCurlTimeouts timeouts;
  timeouts.total = 1s;
  CEnds ends;
  CCurlTransfers transfers(timeouts);
  transfers.Begin(server.Url("/?c=DRIP"), ends.For("drip"));
  CCurlTransfers stalled(CCurlTimeouts{30000ms, 2s, 1, 0ms});
  stalled.Begin(server.Url("/?c=SILENT"), ends.For("silent"));
  // The same, kept by the transfers themselves under a body limit.
  CCurlTransfers limited(timeouts, 1u << 20);
  limited.Begin(server.Url("/?c=DRIP"), ends.For("limited drip"));
  CCurlTransfers limitedStall(CCurlTimeouts{30000ms, 2s, 1, 0ms}, 1u << 20);
  limitedStall.Begin(server.Url("/?c=SILENT"), ends.For("limited silent"));
  for (const char* name : {"drip", "silent", "limited drip", "limited silent"}) {
    EXPECT_EQ(ends.Of(name, 10s), "error " + std::to_string(kErrorInternetTimeout)) << name;
  }
}

TEST(CurlTransfersTest, BodiesStayWithinTheLimitTillReleasedSmallOnesPassAndWaitingNeverTimesOut) {
  constexpr std::size_t kLimit = 8u << 20;
  CTestMessageServer server;
  server.Fault("BIG", "bloat", "3000000", 100);
  server.Fault("SMALL", "bloat", "900000", 100);
  // Waiting far longer than either time-out below must not end a transfer.
  CCurlTimeouts timeouts;
  timeouts.lowSpeedTime = 2s;
  timeouts.total = 3s;
  CEnds ends;
  CCurlTransfers transfers(timeouts, kLimit);
  std::size_t most = 0;
  auto watch = [&](Clock::duration span) {
    for (const Clock::time_point end = Clock::now() + span; Clock::now() < end;) {
      most = std::max(most, transfers.GetHeldBytes());
      std::this_thread::sleep_for(1ms);
    }
  };
  for (int i = 0; i < 12; ++i) {
    std::string path = std::to_string(i);
    path.insert(path.begin(), '/');
    transfers.Begin(server.Url(path + "?c=BIG"), ends.For(std::to_string(i)));
  }
  watch(5s);
  // Two fit; the rest wait, holding nothing, for the holds.
  EXPECT_LE(most, kLimit);
  EXPECT_EQ(ends.Count(), 2u);
  EXPECT_EQ(transfers.GetCount(), 10u);

  // A small body never waits for the limit.
  transfers.Begin(server.Url("/s?c=SMALL"), ends.For("small"));
  EXPECT_EQ(ends.Of("small").size(), 4u + 900006u);
  const std::size_t before = ends.Count();

  // Released, the holds let every transfer end, none of them timed out.
  for (const Clock::time_point end = Clock::now() + 60s;
       ends.Count() < 13u && Clock::now() < end;) {
    ends.Release();
    watch(100ms);
  }
  EXPECT_GT(ends.Count(), before);
  EXPECT_LE(most, kLimit + (1u << 20));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ends.Of(std::to_string(i)).substr(0, 9), "200 +OK 1") << i;
  }
  ends.Release();
  EXPECT_EQ(transfers.GetHeldBytes(), 0u);
}

TEST(CurlTransfersTest, BodiesOfUnknownLengthPastTheLimitStillEndOneAtATime) {
  constexpr std::size_t kLimit = 2u << 20;
  constexpr std::size_t kBody = 3000000 + 6;
  CTestMessageServer server;
  server.Fault("BIG", "flood", "3000000", 100);
  CEnds ends;
  CCurlTransfers transfers({}, kLimit);
  for (const char* name : {"a", "b", "c"}) {
    transfers.Begin(server.Url(std::string("/") + name + "?c=BIG"), ends.For(name));
  }
  // Each has taken what a small body may before the limit stopped them;
  // one of them at a time goes on alone, while nothing handed over is kept.
  for (std::size_t ended = 1; ended <= 3; ++ended) {
    EXPECT_TRUE(ends.Reach(ended));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ends.Count(), ended);
    EXPECT_LE(transfers.GetHeldBytes(), kLimit + kBody);
    ends.Release();
  }
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ends.Of(name).size(), 4u + kBody);
  EXPECT_EQ(transfers.GetHeldBytes(), 0u);
}

}  // namespace
