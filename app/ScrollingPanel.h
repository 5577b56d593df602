// A frameless scroll area around a window's controls. It asks for all the
// room the controls want, so the window opens with every control in view
// where the screen has that room; made smaller, for a small screen or a high
// density, the controls scroll, and one that takes the focus (Tab, a
// mnemonic, a click) comes into view. It takes no focus itself, so the tab
// order is the controls' own.
#pragma once

#include <QScrollArea>

class CScrollingPanel : public QScrollArea {
 public:
  // content holds the controls in its layout; the panel takes it.
  CScrollingPanel(QWidget* content, QWidget* parent);

  QSize sizeHint() const override;

 protected:
  // Keys the controls leave go on to the window, as they did before the
  // controls were put in here; a control taking the focus scrolls it into
  // view instead.
  void keyPressEvent(QKeyEvent* event) override;
};
