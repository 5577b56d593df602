// Many GETs at once on one thread: each ends on its own however many others
// wait, with the getter's limits and error codes, and an abandoned one ends
// at once without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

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
    return [this, name](CHttpAnswer answer, std::exception_ptr failure) {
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
      m_changed.notify_all();
    };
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

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, std::string> m_ends;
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
  server.Fault("DRIP", "drip", "60", 1);
  server.Fault("SILENT", "slow", "60", 1);
  CCurlTimeouts timeouts;
  timeouts.total = 1s;
  CEnds ends;
  CCurlTransfers transfers(timeouts);
  transfers.Begin(server.Url("/?c=DRIP"), ends.For("drip"));
  CCurlTransfers stalled(CCurlTimeouts{30000ms, 2s, 1, 0ms});
  stalled.Begin(server.Url("/?c=SILENT"), ends.For("silent"));
  EXPECT_EQ(ends.Of("drip", 10s), "error " + std::to_string(kErrorInternetTimeout));
  EXPECT_EQ(ends.Of("silent", 10s), "error " + std::to_string(kErrorInternetTimeout));
}

}  // namespace
