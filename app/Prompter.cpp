#include "app/Prompter.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>
#include <QStyle>

#include "app/ScreenFit.h"
#include "app/ScrollingPanel.h"

namespace {

// The width a title bar needs to show the caption whole: its text in the
// bold face most title bars use, with room for the window's icon and buttons.
int CaptionWidth(const QWidget& box, const QString& caption) {
  QFont font = box.font();
  font.setBold(true);
  const int text = QFontMetrics(font).horizontalAdvance(caption) * 6 / 5;
  return text + 5 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
}

// A box that the screen holds with its frame. The box sizes itself to its
// text as it is shown and at every layout request, up to the whole width of a
// small screen and to any height; where that is more than the screen's room,
// the text wraps narrower and, when it is still too tall, scrolls above the
// buttons, and the box keeps that size.
class CMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest && m_fitted.isValid()) KeepFitted();
    return handled;
  }

  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (event->spontaneous()) return;
    QSize room = FitSizeInto(size(), AvailableForWindow(*this));
    const bool fitsAcross = TextFitsAcross();
    // A word the box has no room for, a long path above all, does not wrap:
    // the box takes the screen's width and the text scrolls across.
    if (!fitsAcross)
      room = FitSizeInto(
          QSize(QWIDGETSIZE_MAX,
                height() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)),
          AvailableForWindow(*this));
    if (room != size() || !fitsAcross) {
      m_fitted = FitTextInto(room);
      KeepFitted();
    }
    KeepOnScreen(*this);
  }

 private:
  // The size within room that shows the text, wrapped to room's width.
  QSize FitTextInto(const QSize& room) {
    int height = this->height();
    if (layout() != nullptr && layout()->hasHeightForWidth())
      height = layout()->totalHeightForWidth(room.width());
    if (height <= room.height() && TextFitsAcross()) return QSize(room.width(), height);
    auto* text = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (text != nullptr && m_scroller == nullptr) {
      // The buttons keep the keys; the wheel scrolls the text.
      m_scroller = new CScrollingPanel(nullptr, this);
      delete layout()->replaceWidget(text, m_scroller);
      m_scroller->setWidget(text);
    }
    return room;
  }

  bool TextFitsAcross() const {
    const auto* text = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    return text == nullptr || text->minimumSizeHint().width() <= text->width();
  }

  // As the box does after sizing itself: the request its own resizing posts
  // would only size it again.
  void KeepFitted() {
    setFixedSize(m_fitted);
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
  }

  QSize m_fitted;
  CScrollingPanel* m_scroller = nullptr;
};

class CMessageBoxPrompter final : public CPrompter {
 public:
  EPromptAnswer Show(QWidget* owner, EPromptKind kind, const std::string& text,
                     const std::string& caption) override {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(owner, kind, text, caption);
    switch (box->exec()) {
      case QMessageBox::Yes:
        return EPromptAnswer::Yes;
      case QMessageBox::No:
        return EPromptAnswer::No;
      case QMessageBox::Cancel:
        return EPromptAnswer::Cancel;
      default:
        // Closing a Yes/No box without an answer counts as No, as Escape does.
        return kind == EPromptKind::Error              ? EPromptAnswer::Ok
               : kind == EPromptKind::YesNoInformation ? EPromptAnswer::No
                                                       : EPromptAnswer::Cancel;
    }
  }
};

CPrompter* g_installed = nullptr;

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, EPromptKind kind,
                                            const std::string& text, const std::string& caption) {
  std::unique_ptr<QMessageBox> box = std::make_unique<CMessageBox>(owner);
  box->setText(QString::fromStdString(text));
  // A box without owner stands for the whole program.
  if (owner == nullptr) box->setWindowModality(Qt::ApplicationModal);
  switch (kind) {
    case EPromptKind::Error:
      box->setIcon(QMessageBox::Critical);
      box->setStandardButtons(QMessageBox::Ok);
      break;
    case EPromptKind::YesNoInformation:
      box->setIcon(QMessageBox::Information);
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case EPromptKind::YesNoCancelWarning:
      box->setIcon(QMessageBox::Warning);
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  if (!caption.empty()) {
    const QString title = QString::fromStdString(caption);
    box->setWindowTitle(title);
    // A box sized to a short text would leave its title bar too narrow for
    // the program's name; the box sizes itself to its layout's minimum.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      grid->addItem(new QSpacerItem(CaptionWidth(*box, title), 0, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  return box;
}

CPrompter& GetPrompter() {
  static CMessageBoxPrompter boxes;
  return g_installed ? *g_installed : boxes;
}

void SetPrompter(CPrompter* prompter) { g_installed = prompter; }

void ShowErrorBox(QWidget* owner, const std::string& text, const std::string& caption) {
  GetPrompter().Show(owner, EPromptKind::Error, text, caption);
}

bool AskYesNo(QWidget* owner, const std::string& text, const std::string& caption) {
  return GetPrompter().Show(owner, EPromptKind::YesNoInformation, text, caption) ==
         EPromptAnswer::Yes;
}
