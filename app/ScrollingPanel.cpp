/*
 * A scroll area that sizes its content to fit and scrolls to any focused control inside it. Its
 * size hint asks for all the room the content wants, plus its frame.
 */
#include "app/ScrollingPanel.h"

#include <QApplication>
#include <QKeyEvent>

CScrollingPanel::CScrollingPanel(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setWidget(content);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now != nullptr && widget() != nullptr && widget()->isAncestorOf(now))
      ensureWidgetVisible(now);
  });
}

QSize CScrollingPanel::sizeHint() const {
  const int frame = 2 * frameWidth();
  const QWidget* content = widget();
  if (content == nullptr) return QScrollArea::sizeHint();
  return content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(frame, frame);
}

// Ignored keys go on to the parent window.
void CScrollingPanel::keyPressEvent(QKeyEvent* event) { event->ignore(); }
