// Every window the program opens, on a real X server with a 1280 x 800
// screen at the density QT_SCALE_FACTOR names (ctest runs the cases at 1, 1.5
// and 2): each lies on the free area of the screen with its title bar, and one
// that is too large there scrolls instead of leaving the screen. With no
// window manager on the server there is no frame to measure: the room kept
// for one is the program's own allowance.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/AboutDialog.h"
#include "app/CommandIds.h"
#include "app/ConversionDialogs.h"
#include "app/MainFrame.h"
#include "app/OptionsDialog.h"
#include "app/PropertyWindow.h"
#include "app/ScreenFit.h"
#include "app/SearchPane.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/x11/XServer.h"

namespace {

// One server for the whole run, started before the first test makes the
// application object, which keeps its connection to the end.
class CXServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static CXvfbServer* server = new CXvfbServer("1280x800x24");
    setenv("DISPLAY", server->GetDisplay().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // File dialogs keep their state in the user's settings (QtProject.conf):
    // the tests neither read the user's nor write their own there.
    char config[] = "/tmp/window_fit_config-XXXXXX";
    if (::mkdtemp(config) != nullptr) {
      m_config = config;
      setenv("XDG_CONFIG_HOME", config, 1);
    }
  }
  void TearDown() override {
    if (!m_config.empty()) std::filesystem::remove_all(m_config);
  }

 private:
  std::string m_config;
};

const ::testing::Environment* const g_xServer =
    ::testing::AddGlobalTestEnvironment(new CXServerEnvironment);

std::string Describe(const QRect& rect) {
  std::ostringstream text;
  text << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
  return text.str();
}

// The window with its frame, or with the allowance for one where no window
// manager put one around it, within the free area of its screen.
::testing::AssertionResult OnItsScreen(const QWidget& window) {
  if (!window.isVisible()) return ::testing::AssertionFailure() << "not shown";
  const QRect available = window.screen()->availableGeometry();
  const QRect client = window.geometry();
  QRect outer = window.frameGeometry();
  if (outer == client) outer = client.marginsAdded(kWindowFrameAllowance);
  if (available.contains(outer)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << window.objectName().toStdString() << " " << Describe(outer) << " is not within "
         << Describe(available);
}

// Each control, given the focus, comes into view in its window.
::testing::AssertionResult InViewWhenFocused(const std::vector<QWidget*>& controls) {
  for (QWidget* control : controls) {
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QWidget* window = control->window();
    const QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
    if (!window->rect().contains(shown.center()) || control->visibleRegion().isEmpty())
      return ::testing::AssertionFailure()
             << control->objectName().toStdString() << " at " << Describe(shown)
             << " is out of view in " << Describe(window->rect());
  }
  return ::testing::AssertionSuccess();
}

class WindowFitTest : public ActiveViewTest {
 protected:
  void SetUp() override {
    StartWithFile({NoteRecord("one"), NoteRecord("two")});
    Select(*core->GetCurrentView(), {0});
    frame = ShowMainFrame();
    // The frame starts on the database; the file's view comes back.
    core->SetCurrentNode(node);
    Select(*core->GetCurrentView(), {0});
    // The screen the tests are about, at the density asked for.
    const QScreen* screen = frame->screen();
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const double density = scale ? std::atof(scale) : 1.0;
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), density);
    ASSERT_EQ((QSizeF(screen->geometry().size()) * density).toSize(), QSize(1280, 800));
  }
  ~WindowFitTest() override {
    if (frame) delete frame->GetPropertyWindow();
    frame.reset();
  }

  // Runs open, which shows a modal dialog, checks the dialog it shows and
  // its buttons, then check, and closes it with Escape.
  static void ExpectModalFits(const std::function<void()>& open,
                              const std::function<void(QDialog&)>& check = {}) {
    bool checked = false;
    AnswerNextModalDialog([&](QDialog& dialog) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      // What its layout asks for once it is shown comes first.
      QTest::qWait(50);
      EXPECT_TRUE(OnItsScreen(dialog));
      for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&dialog)) continue;
        const QRect shown(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(shown))
            << button->text().toStdString() << " at " << Describe(shown) << " is out of "
            << Describe(dialog.rect());
      }
      if (check) check(dialog);
      checked = true;
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog,
                      Qt::Key_Escape);
      if (dialog.isVisible()) {
        ADD_FAILURE() << "Escape did not close " << dialog.objectName().toStdString();
        dialog.reject();
      }
    });
    open();
    EXPECT_TRUE(checked);
  }

  CPropertyWindow* OpenProperties() {
    frame->ExecuteCommand(ID_EDIT_PROPERTIES);
    CPropertyWindow* window = frame->GetPropertyWindow();
    if (window) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    return window;
  }

  std::unique_ptr<CMainFrame> frame;
};

TEST_F(WindowFitTest, TheMainWindowFitsWithTheFolderPaneAndWithTheSearchPane) {
  EXPECT_TRUE(OnItsScreen(*frame));
  frame->ExecuteCommand(ID_VIEW_SEARCH);
  ASSERT_NE(CSearchPane::GetInstance(), nullptr);
  ASSERT_TRUE(CSearchPane::GetInstance()->isVisible());
  QApplication::processEvents();
  EXPECT_TRUE(OnItsScreen(*frame));
  // Nor does the search pane hold the window larger than the screen's room.
  const QRect available = frame->screen()->availableGeometry();
  const QSize room = FitSizeInto(QSize(100000, 100000), available);
  frame->setGeometry(
      QRect(available.topLeft() + QPoint(kWindowFrameAllowance.left(), kWindowFrameAllowance.top()),
            room));
  QApplication::processEvents();
  EXPECT_TRUE(OnItsScreen(*frame));
  EXPECT_EQ(frame->size(), room);
  EXPECT_TRUE(
      InViewWhenFocused({static_cast<QWidget*>(CSearchPane::GetInstance()->GetSearchButton())}));
}

TEST_F(WindowFitTest, ThePropertyWindowFitsAndBringsEachFieldIntoViewAsItTakesTheFocus) {
  CPropertyWindow* window = OpenProperties();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(OnItsScreen(*window));
  std::vector<QWidget*> controls = window->GetValueControls();
  controls.push_back(window->GetControl(IDC_PROPERTY_OPERATIONS));
  EXPECT_TRUE(InViewWhenFocused(controls));
  // Reopened where it was closed, with its title bar at the top of the screen.
  const QPoint place(kWindowFrameAllowance.left() + 20, kWindowFrameAllowance.top());
  window->move(place);
  window->close();
  FlushDeletes();
  window = OpenProperties();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->geometry().topLeft(), place);
  EXPECT_TRUE(OnItsScreen(*window));
  // A place hanging over the screen's bottom right comes onto it.
  const QRect available = window->screen()->availableGeometry();
  window->move(available.bottomRight() - QPoint(50, 50));
  window->close();
  FlushDeletes();
  window = OpenProperties();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(OnItsScreen(*window));
}

TEST_F(WindowFitTest, TheOptionsDatumUnitAndAboutDialogsFit) {
  ExpectModalFits([&] { frame->ExecuteCommand(ID_TOOL_OPTIONS); });
  // The conversion dialogs come from the property window's menu.
  CPropertyWindow* window = OpenProperties();
  ASSERT_NE(window, nullptr);
  ExpectModalFits([&] { window->RunOperation(ID_PROPERTY_CHANGE_DATUM); });
  ExpectModalFits([&] { window->RunOperation(ID_PROPERTY_CHANGE_UNIT); });
  ExpectModalFits([&] { frame->ExecuteCommand(ID_APP_ABOUT); });
}

TEST_F(WindowFitTest, MessageBoxesFitAlsoWithAVeryLongText) {
  const std::string lines = [] {
    std::string text;
    for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }();
  for (const std::string& text :
       {std::string("Loading XML File Failed: /home/user/plan.xml"),
        "Loading XML File Failed: /" + std::string(3000, 'w') + ".xml", lines}) {
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(frame.get(), EPromptKind::YesNoCancelWarning, text, "Quor Lumo Folvane");
    // Every word of the text, a long path too, can be brought into view:
    // the text is as wide as its longest word, and what the box has no room
    // for scrolls.
    ExpectModalFits(
        [&] { EXPECT_EQ(box->exec(), QMessageBox::Cancel); },
        [&](QDialog& dialog) {
          const auto* label = dialog.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
          ASSERT_NE(label, nullptr);
          int longest = 0;
          for (const QString& word : label->text().split(QRegularExpression("\\s+")))
            longest = std::max(longest, label->fontMetrics().horizontalAdvance(word));
          EXPECT_GE(label->contentsRect().width(), longest) << text.substr(0, 40);
          const QRect shown(label->mapTo(&dialog, QPoint(0, 0)), label->size());
          if (!dialog.rect().contains(shown)) {
            const QWidget* viewport = label->parentWidget();
            EXPECT_TRUE(viewport && qobject_cast<const QScrollArea*>(viewport->parentWidget()))
                << "the text at " << Describe(shown) << " does not scroll in "
                << Describe(dialog.rect());
          }
        });
  }
}

TEST_F(WindowFitTest, FileDialogsFit) {
  ExpectModalFits(
      [&] { GetFileDialogs().GetOpenFileNames(frame.get(), "XML (*.xml)\n*.xml\n", "xml"); });
  ExpectModalFits(
      [&] { GetFileDialogs().GetSaveFileName(frame.get(), "XML (*.xml)\n*.xml\n", "xml"); });
}

}  // namespace
