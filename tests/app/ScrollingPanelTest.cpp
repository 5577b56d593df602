// The panel that scrolls a window's controls when the screen is too small.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ScrollingPanel.h"
#include "tests/app/AppTestSupport.h"

namespace {

// A window that counts the keys that reach it.
class CKeyCountingWindow final : public QWidget {
 public:
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++keys;
    event->accept();
  }
};

// Page keys a check box does not use go on to the window, as
// they did before the controls were put in a panel, and scroll nothing.
TEST(ScrollingPanelTest, KeysTheControlsLeaveReachTheWindowAndScrollNothing) {
  TestApplication();
  CKeyCountingWindow window;
  auto* content = new QWidget;
  auto* controls = new QVBoxLayout(content);
  auto* first = new QCheckBox("first");
  controls->addWidget(first);
  for (int i = 0; i < 40; ++i) controls->addWidget(new QCheckBox(QString::number(i)));
  auto* panel = new CScrollingPanel(content, &window);
  (new QVBoxLayout(&window))->addWidget(panel);
  window.resize(200, 120);
  window.show();
  first->setFocus();
  QApplication::processEvents();
  ASSERT_GT(panel->verticalScrollBar()->maximum(), 0);

  QTest::keyClick(first, Qt::Key_PageDown);
  QTest::keyClick(first, Qt::Key_End);
  EXPECT_EQ(window.keys, 2);
  EXPECT_EQ(panel->verticalScrollBar()->value(), 0);
}

}  // namespace
