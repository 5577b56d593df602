// Sizes and places that keep a top-level window, with the window manager's
// frame, on the free area of a screen: a first size chosen for another
// screen, a dialog laid out for a lower density, or a place saved with
// another screen layout or density, may not fit the screen the window opens
// on.
#pragma once

#include <QMargins>
#include <QRect>
#include <QShowEvent>
#include <QSize>
#include <QWidget>

// Room kept for the window manager's title bar and borders, which are known
// only once a window is mapped.
inline constexpr QMargins kWindowFrameAllowance(8, 40, 8, 8);

// wanted, made smaller where available cannot hold it with the frame.
QSize FitSizeInto(const QSize& wanted, const QRect& available);
// A window's client area moved, and made smaller where needed, so that it and
// its frame lie within available; kept where they do.
QRect FitFramedRectInto(const QRect& client, const QRect& available);
// The same for a place the user chose: kept where the client area lies within
// available, as it was when the window was there.
QRect FitRectInto(const QRect& client, const QRect& available);
// A client area of the given size, fitted, with its frame centred on available.
QRect CentreRectIn(const QSize& size, const QRect& available);
// FitRectInto the free area of the screen the client area's centre is on,
// or of the primary screen when it is on none.
QRect PlaceOnScreen(const QRect& client);
// The free area of the screen a window belongs to, before it is placed.
QRect AvailableForWindow(const QWidget& window);
// The size a window's layout asks for, without the bound to part of the
// screen that Qt puts on a window it sizes itself.
QSize WantedSize(const QWidget& window);
// For a window being shown, after the platform placed it: made smaller and
// moved so that it and its frame lie within the free area of the screen its
// centre is on, or of its own screen when that is on none.
void KeepOnScreen(QWidget& window);

// A window that opens at the size its layout asks for, as far as the screen
// has room for it, and that the free area of its screen holds with its frame
// each time the program shows it: for windows the platform or the program
// places, not those reopened where the user left them.
template <class Window>
class CScreenFitted : public Window {
 public:
  using Window::Window;

 protected:
  void showEvent(QShowEvent* event) override {
    const bool shownByProgram = !event->spontaneous();
    // Sized before the platform centres it, so it centres what is shown.
    if (shownByProgram && !this->testAttribute(Qt::WA_Resized))
      this->resize(FitSizeInto(WantedSize(*this), AvailableForWindow(*this)));
    Window::showEvent(event);
    if (shownByProgram) KeepOnScreen(*this);
  }
};
