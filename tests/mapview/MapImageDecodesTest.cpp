// Decodes of fetched map images within a memory limit: which start together,
// which wait, that one alone always goes, that images handed out and kept
// count until they are gone, and that abandoned or stopped decodes neither
// start nor deliver.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "mapview/MapImageDecodes.h"
#include "tests/mapview/MapTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Decodes that each wait until the test lets them end, or their stop; a
// decode's cost is the number its bytes spell.
class MapImageDecodesTest : public ::testing::Test {
 protected:
  ~MapImageDecodesTest() override { decodes.Stop(); }

  QImage Decode(const std::string&, const std::string& location, std::stop_token stop) {
    std::unique_lock lock(mutex);
    running.insert(location);
    started.insert(location);
    most = std::max(most, running.size());
    const bool released =
        changed.wait_for(lock, stop, 1min, [&] { return finished.count(location) != 0; });
    running.erase(location);
    if (!released) throw CMapLoadAbandoned();
    return QImage(100, 1, QImage::Format_RGB888);  // 300 bytes
  }
  // hold, when given, must be dropped by the time the image is handed on.
  CMapImageDecodes::CId Add(const std::string& location, int cost,
                            std::shared_ptr<void> hold = {}) {
    const std::weak_ptr<void> held(hold);
    return decodes.Add(
        location, std::to_string(cost),
        [this, location, held](CLoadedMapImage loaded) {
          EXPECT_TRUE(held.expired()) << location;
          std::lock_guard lock(mutex);
          delivered.insert(location);
          EXPECT_EQ(ImageOf(loaded).width(), 100);
        },
        std::move(hold));
  }
  void Finish(const std::string& location) {
    std::lock_guard lock(mutex);
    finished.insert(location);
    changed.notify_all();
  }
  bool Running(const std::set<std::string>& locations) {
    std::lock_guard lock(mutex);
    return running == locations;
  }
  bool Started(const std::string& location) {
    std::lock_guard lock(mutex);
    return started.count(location) != 0;
  }
  bool Delivered(const std::string& location) {
    std::lock_guard lock(mutex);
    return delivered.count(location) != 0;
  }

  std::mutex mutex;
  std::condition_variable_any changed;
  std::set<std::string> running, started, finished, delivered;
  std::size_t most = 0;
  std::atomic<std::size_t> held{0};
  // Kept images that come and go between any two looks at them.
  std::atomic<bool> flickering{false};
  std::atomic<unsigned> looks{0};
  CMapImageDecodes decodes{
      1000, [this] { return flickering && looks++ % 2 ? std::size_t{1} << 30 : held.load(); },
      [](const std::string& bytes) { return std::stoul(bytes); },
      [this](const std::string& bytes, const std::string& location, std::stop_token stop) {
        return Decode(bytes, location, std::move(stop));
      }};
};

TEST_F(MapImageDecodesTest, DecodesRunTogetherWithinTheLimitAndOneAloneAlwaysRuns) {
  Add("a", 400);
  Add("b", 400);
  Add("huge", 1500);
  Add("c", 400);
  ASSERT_TRUE(WaitUntil([&] { return Running({"a", "b"}); }));
  std::this_thread::sleep_for(50ms);
  // The third would pass the limit; the huge one waits for nothing else
  // to run, and the one behind it does not wait for it.
  EXPECT_TRUE(Running({"a", "b"}));
  Finish("a");
  ASSERT_TRUE(WaitUntil([&] { return Running({"b", "c"}); }));
  EXPECT_TRUE(WaitUntil([&] { return Delivered("a"); }));
  Finish("b");
  Finish("c");
  ASSERT_TRUE(WaitUntil([&] { return Running({"huge"}); }));
  Finish("huge");
  ASSERT_TRUE(WaitUntil([&] { return Delivered("huge"); }));
  EXPECT_EQ(most, 2u);
  EXPECT_EQ(decodes.GetChargedBytes(), 0u);
}

TEST_F(MapImageDecodesTest, ImagesHandedOutAndImagesKeptCountUntilTheyAreGone) {
  const QImage image(100, 1, QImage::Format_RGB888);
  std::optional<QImage> first = decodes.Charged(image);
  std::optional<QImage> second = decodes.Charged(image);
  EXPECT_EQ(first->constBits(), image.constBits());  // the same pixels, not a copy
  EXPECT_EQ(decodes.GetChargedBytes(), 600u);
  Add("fits", 300);
  ASSERT_TRUE(WaitUntil([&] { return Running({"fits"}); }));
  Finish("fits");
  ASSERT_TRUE(WaitUntil([&] { return Delivered("fits"); }));

  // With 200 bytes kept elsewhere it no longer fits, until one handed-out
  // image has gone: every copy of it.
  held = 200;
  Add("waits", 300);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(Started("waits"));
  std::optional<QImage> copy = *first;
  first.reset();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(Started("waits"));
  copy.reset();
  ASSERT_TRUE(WaitUntil([&] { return Running({"waits"}); }));
  Finish("waits");
  ASSERT_TRUE(WaitUntil([&] { return Delivered("waits"); }));

  // Kept images alone never hold a decode back.
  held = 5000;
  Add("behind", 300);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(Started("behind"));
  second.reset();
  ASSERT_TRUE(WaitUntil([&] { return Running({"behind"}); }));
  Finish("behind");
  ASSERT_TRUE(WaitUntil([&] { return Delivered("behind"); }));
  EXPECT_TRUE(WaitUntil([&] { return decodes.GetChargedBytes() == 0; }));
}

TEST_F(MapImageDecodesTest, AbandonedDecodesNeitherStartNorDeliverAndStopEndsTheRest) {
  Add("running", 900);
  const CMapImageDecodes::CId waiting = Add("waiting", 900);
  ASSERT_TRUE(WaitUntil([&] { return Running({"running"}); }));
  // Abandoned while it waits for memory: it never starts.
  decodes.Abandon(waiting);
  Finish("running");
  ASSERT_TRUE(WaitUntil([&] { return Delivered("running"); }));
  // Abandoned while it decodes: stopped, and nothing comes of it.
  const CMapImageDecodes::CId stopped = Add("stopped", 100);
  ASSERT_TRUE(WaitUntil([&] { return Running({"stopped"}); }));
  decodes.Abandon(stopped);
  EXPECT_TRUE(
      WaitUntil([&] { return decodes.GetRunningCount() == 0 && decodes.GetChargedBytes() == 0; }));

  // Stopping with decodes under way and more waiting ends them all at once.
  for (int i = 0; i < 12; ++i) Add("last" + std::to_string(i), 300);
  ASSERT_TRUE(WaitUntil([&] { return Started("last0") && Started("last1") && Started("last2"); }));
  const auto start = std::chrono::steady_clock::now();
  decodes.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(Add("after", 1), 0u);
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(started.count("waiting") + delivered.count("stopped") + started.count("last3") +
                delivered.count("last0") + started.count("after"),
            0u);
}

// The images kept elsewhere change without the decodes' lock: a decode
// chosen to start is started, even if the kept images grew since.
TEST_F(MapImageDecodesTest, KeptImagesThatChangeMeanwhileNeverLeaveAChosenDecodeHalfTaken) {
  flickering = true;
  Add("a", 100);
  ASSERT_TRUE(WaitUntil([&] { return Running({"a"}); }));
  for (const char* name : {"b", "c", "d"}) Add(name, 100);
  std::this_thread::sleep_for(50ms);
  for (const char* name : {"a", "b", "c", "d"}) Finish(name);
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_TRUE(WaitUntil([&] { return Delivered(name); })) << name;
  }
  EXPECT_EQ(decodes.GetChargedBytes(), 0u);
}

// The bytes' hold goes with them: when the decode has ended, and when it is
// dropped waiting, running or at the stop.
TEST_F(MapImageDecodesTest, TheHoldOfTheBytesIsKeptUntilTheDecodeEndsOrIsDropped) {
  auto hold = [] { return std::make_shared<int>(0); };
  std::vector<std::weak_ptr<int>> holds;
  auto add = [&](const std::string& location, int cost) {
    const std::shared_ptr<int> made = hold();
    holds.push_back(made);
    return Add(location, cost, made);
  };
  add("running", 900);
  const CMapImageDecodes::CId waiting = add("waiting", 900);
  ASSERT_TRUE(WaitUntil([&] { return Running({"running"}); }));
  EXPECT_FALSE(holds[0].expired() || holds[1].expired());
  decodes.Abandon(waiting);
  EXPECT_TRUE(holds[1].expired());
  Finish("running");
  ASSERT_TRUE(WaitUntil([&] { return Delivered("running"); }));
  EXPECT_TRUE(holds[0].expired());

  const CMapImageDecodes::CId stopped = add("stopped", 100);
  ASSERT_TRUE(WaitUntil([&] { return Running({"stopped"}); }));
  decodes.Abandon(stopped);
  EXPECT_TRUE(WaitUntil([&] { return holds[2].expired(); }));
  add("a", 900);
  add("b", 900);
  ASSERT_TRUE(WaitUntil([&] { return Running({"a"}); }));
  decodes.Stop();
  EXPECT_TRUE(holds[3].expired() && holds[4].expired());
}

}  // namespace
