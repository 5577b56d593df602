/*
 * Works out sizes and places that keep a top-level window, together with a fixed allowance for its
 * frame, on a screen's available area. FitSizeInto bounds a size. FitFramedRectInto adds the frame
 * allowance, moves the framed rect inside the area, then takes the allowance off again. The other
 * functions pick the screen and the area, or check that a rect already fits, before they call it.
 */
#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <algorithm>

QSize FitSizeInto(const QSize& wanted, const QRect& available) {
  // The room is at least 1x1 even when the area is smaller than the frame allowance; for 1920x1080
  // it is 1904x1032.
  const QSize room = available.size().shrunkBy(kWindowFrameAllowance).expandedTo(QSize(1, 1));
  return wanted.boundedTo(room);
}

QRect FitFramedRectInto(const QRect& client, const QRect& available) {
  QRect outer(client.topLeft(), FitSizeInto(client.size(), available));
  outer = outer.marginsAdded(kWindowFrameAllowance);
  // std::max keeps the upper bound no lower than the lower one, as std::clamp requires, so a
  // framed rect wider than the area sits at its left edge.
  outer.moveLeft(std::clamp(outer.left(), available.left(),
                            std::max(available.left(), available.right() + 1 - outer.width())));
  outer.moveTop(std::clamp(outer.top(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - outer.height())));
  return outer.marginsRemoved(kWindowFrameAllowance);
}

QRect FitRectInto(const QRect& client, const QRect& available) {
  // A client area already inside is kept even if its frame reaches past the area.
  if (available.contains(client)) return client;
  return FitFramedRectInto(client, available);
}

QRect CentreRectIn(const QSize& size, const QRect& available) {
  // The frame is centred, not the client area.
  QRect outer(QPoint(), FitSizeInto(size, available).grownBy(kWindowFrameAllowance));
  outer.moveCenter(available.center());
  return FitFramedRectInto(outer.marginsRemoved(kWindowFrameAllowance), available);
}

QRect PlaceOnScreen(const QRect& client) {
  const QScreen* screen = QGuiApplication::screenAt(client.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen ? FitRectInto(client, screen->availableGeometry()) : client;
}

QRect AvailableForWindow(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen ? screen->availableGeometry() : window.geometry();
}

QSize WantedSize(const QWidget& window) {
  window.ensurePolished();
  QSize size = window.sizeHint();
  // A layout whose height depends on its width is asked for the height at the hinted width.
  if (const QLayout* layout = window.layout(); layout && layout->hasHeightForWidth())
    size.setHeight(layout->totalHeightForWidth(size.width()));
  return size.expandedTo(window.minimumSize());
}

void KeepOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::screenAt(window.geometry().center());
  const QRect available = screen ? screen->availableGeometry() : AvailableForWindow(window);
  const QRect fitted = FitFramedRectInto(window.geometry(), available);
  if (fitted != window.geometry()) window.setGeometry(fitted);
}
