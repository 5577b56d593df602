// Large remote map images as the program meets them: decoded from real PNGs
// served on 127.0.0.1, while this program's peak resident memory is
// watched. The test has a program of its own, so that nothing of other
// tests counts.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "location/IteratorAdaptors.h"
#include "mapview/MapSet.h"
#include "mapview/Tile.h"
#include "tests/reception/TestMessageServer.h"

namespace {

// Under a sanitizer the resident memory is the sanitizer's as much as ours:
// AddressSanitizer keeps freed blocks in quarantine and both keep shadow
// memory, so the figure is reported there but not judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

// A line of /proc/self/status in bytes ("VmHWM", "VmRSS").
long long StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1)) * 1024;
  }
  return -1;
}

// The peak so far becomes the memory resident now.
bool ResetPeak() { return bool(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

struct CRendered {
  std::vector<QImage> targets;  // one per map, side x side pixels
  long long before = 0;         // resident before the catalogue opened
  long long peak = 0;           // resident at the most while they were drawn
};

// Opens the catalogue as the program does and draws a tile of every one of
// its maps in view, waiting for them all, with the memory it took.
CRendered RenderEveryMap(const std::string& catalog, const CGeoRect& view, std::size_t maps,
                         int side) {
  CRendered rendered;
  rendered.before = StatusBytes("VmRSS");
  EXPECT_TRUE(ResetPeak());
  std::unique_ptr<CMapSet> set = DefaultMapCatalogOpener()(catalog, false);
  set->BuildTiles(view, nullptr);
  std::vector<CTile*> tiles;
  set->ForEachTile(MakeBackInserter(tiles));
  EXPECT_EQ(tiles.size(), maps);
  if (tiles.size() != maps) return rendered;
  rendered.targets.assign(tiles.size(), QImage(side, side, QImage::Format_RGB32));
  std::vector<CThreadJob*> jobs;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    rendered.targets[i].fill(Qt::white);
    jobs.push_back(tiles[i]->Enqueue(&rendered.targets[i], QRectF(0, 0, side, side), nullptr,
                                     TileReadyEventType()));
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  auto allDone = [&] {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      if (!tiles[i]->IsDone(jobs[i])) return false;
    }
    return true;
  };
  while (!allDone() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(allDone());
  rendered.peak = StatusBytes("VmHWM");
  std::printf("resident before %lld MB, peak %lld MB\n", rendered.before >> 20,
              rendered.peak >> 20);
  ::testing::Test::RecordProperty("PeakResidentMB", std::to_string(rendered.peak >> 20));
  return rendered;
}

// Each test with an application of its own and a folder for its images.
class MapImageMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  int argc = 1;
  char name[17] = "app_memory_tests";
  char* argv[2] = {name, nullptr};
  QGuiApplication application{argc, argv};
  QTemporaryDir folder;
};

TEST_F(MapImageMemoryTest, EightRemoteImagesOfTenThousandPixelsSquareRenderWithinOneAndAHalfGB) {
  // Eight 8-bit RGB PNGs of 10000 x 10000 pixels, 300 MB each as the
  // program keeps them, a few hundred kilobytes on the wire: a colour of
  // its own each, crossed by lines so that the decoder has rows to tell.
  CTestMessageServer server;
  std::vector<QRgb> colours;
  std::string catalog = "<maps>";
  for (int i = 0; i < 8; ++i) {
    colours.push_back(qRgb(20 + 25 * i, 200 - 20 * i, 60 + 10 * i));
    {
      QImage image(10000, 10000, QImage::Format_RGB888);
      image.fill(colours.back());
      QPainter painter(&image);
      painter.setPen(QPen(Qt::black, 3));
      for (int y = 500; y < 10000; y += 1000) painter.drawLine(0, y, 9999, y);
      painter.end();
      const QString path = folder.filePath(QString("map%1.png").arg(i));
      ASSERT_TRUE(image.save(path, "PNG", 85));  // the quickest compression
      server.Fault("MAP" + std::to_string(i), "file", path.toStdString(), 10);
    }
    catalog += "<map href=\"" +
               server.Url("/map" + std::to_string(i) + ".png?c=MAP" + std::to_string(i)) +
               "\"><position corner=\"topleft\"><datum>wgs84</datum>"
               "<latitude unit=\"degree\">35</latitude><longitude unit=\"degree\">" +
               std::to_string(130 + i) +
               "</longitude></position><position corner=\"bottomright\"><datum>wgs84</datum>"
               "<latitude unit=\"degree\">34</latitude><longitude unit=\"degree\">" +
               std::to_string(131 + i) + "</longitude></position></map>";
  }
  const std::string path = folder.filePath("maps.xml").toStdString();
  std::ofstream(path) << catalog << "</maps>";
  const CRendered rendered = RenderEveryMap(path, {35, 130, 34, 138}, 8, 80);
  ASSERT_EQ(rendered.targets.size(), 8u);
  for (std::size_t i = 0; i < rendered.targets.size(); ++i) {
    // Away from the lines, every map shows its own colour.
    EXPECT_EQ(rendered.targets[i].pixel(40, 20), colours[i]) << i;
  }
  if (kMemoryJudged) {
    EXPECT_LE(rendered.peak, 1500LL * 1000 * 1000);
  }
}

// Images that are large on the wire too: the bodies on their way and those
// waiting for their decode are bounded as well, however many are in view.
TEST_F(MapImageMemoryTest, SixtyFourRemoteBitmapsOfFortyEightMBRenderWithinTwoGB) {
  // One 24-bit BMP of 4000 x 4000 pixels, 48 MB as sent, listed 64 times in
  // an 8 x 8 grid of maps a hundredth of a degree across.
  const QRgb colour = qRgb(220, 160, 40);
  const QString bitmap = folder.filePath("map.bmp");
  {
    QImage image(4000, 4000, QImage::Format_RGB888);
    image.fill(colour);
    ASSERT_TRUE(image.save(bitmap, "BMP"));
  }
  CTestMessageServer server;
  server.Fault("MAP", "file", bitmap.toStdString(), 64);
  std::string catalog = "<maps>";
  auto corner = [](const char* which, double latitude, double longitude) {
    return std::string("<position corner=\"") + which +
           "\"><datum>wgs84</datum><latitude unit=\"degree\">" + std::to_string(latitude) +
           "</latitude><longitude unit=\"degree\">" + std::to_string(longitude) +
           "</longitude></position>";
  };
  for (int i = 0; i < 64; ++i) {
    const double top = 35 - 0.01 * (i / 8), left = 130 + 0.01 * (i % 8);
    catalog += "<map href=\"" + server.Url("/map" + std::to_string(i) + ".bmp?c=MAP") + "\">" +
               corner("topleft", top, left) + corner("bottomright", top - 0.01, left + 0.01) +
               "</map>";
  }
  const std::string path = folder.filePath("maps.xml").toStdString();
  std::ofstream(path) << catalog << "</maps>";
  const CRendered rendered = RenderEveryMap(path, {35, 130, 34.92, 130.08}, 64, 20);
  ASSERT_EQ(rendered.targets.size(), 64u);
  for (std::size_t i = 0; i < rendered.targets.size(); ++i) {
    EXPECT_EQ(rendered.targets[i].pixel(10, 10), colour) << i;
  }
  if (kMemoryJudged) {
    // Unbounded, the bodies alone took over 3 GB.
    EXPECT_LE(rendered.peak, 2000LL * 1000 * 1000);
  }
}

}  // namespace
