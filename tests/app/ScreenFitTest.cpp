// Windows kept on the free area of a screen, with room for the frame.
#include <gtest/gtest.h>

#include "app/ScreenFit.h"

namespace {

TEST(ScreenFitTest, APlaceOnTheAreaIsKeptAndOneOffItComesOnWithItsFrame) {
  const QRect area(0, 0, 640, 400);
  EXPECT_EQ(FitRectInto(QRect(10, 0, 300, 200), area), QRect(10, 0, 300, 200));
  // Hanging over the bottom right: moved back in, title bar and borders too.
  const QRect moved = FitRectInto(QRect(500, 300, 300, 200), area);
  EXPECT_EQ(moved.size(), QSize(300, 200));
  EXPECT_TRUE(area.contains(moved.marginsAdded(kWindowFrameAllowance)));
  // Larger than the area: made smaller, never placed above or left of it.
  const QRect shrunk = FitRectInto(QRect(-2000, -900, 1024, 720), area);
  EXPECT_EQ(shrunk.marginsAdded(kWindowFrameAllowance), area);
  // A second screen left of the first has negative places.
  const QRect left(-1280, 0, 1280, 800);
  EXPECT_EQ(FitRectInto(QRect(-1200, 50, 300, 200), left), QRect(-1200, 50, 300, 200));
}

TEST(ScreenFitTest, AWindowThePlatformPlacedKeepsItsTitleBarOnTheAreaAndCentresWithIt) {
  const QRect area(0, 0, 640, 400);
  // Placed at the top by a platform that took the window for its frame: the
  // title bar comes onto the area, the size stays.
  EXPECT_EQ(FitFramedRectInto(QRect(10, 0, 300, 200), area),
            QRect(QPoint(10, kWindowFrameAllowance.top()), QSize(300, 200)));
  const QRect fits(100, 100, 300, 200);
  EXPECT_EQ(FitFramedRectInto(fits, area), fits);
  // Taller than the area: made smaller, the frame on the area.
  const QRect tall = FitFramedRectInto(QRect(50, 30, 426, 440), area);
  EXPECT_EQ(tall.height(), 400 - kWindowFrameAllowance.top() - kWindowFrameAllowance.bottom());
  EXPECT_EQ(tall.width(), 426);
  EXPECT_TRUE(area.contains(tall.marginsAdded(kWindowFrameAllowance)));
  // Centred with its frame, also on a screen left of the first; too large,
  // it fills the area.
  const QRect left(-1280, 0, 1280, 800);
  const QRect centred = CentreRectIn(QSize(1024, 720), left);
  EXPECT_EQ(centred.size(), QSize(1024, 720));
  EXPECT_LE(
      (centred.marginsAdded(kWindowFrameAllowance).center() - left.center()).manhattanLength(), 1);
  EXPECT_EQ(CentreRectIn(QSize(1024, 720), area).marginsAdded(kWindowFrameAllowance), area);
}

}  // namespace
