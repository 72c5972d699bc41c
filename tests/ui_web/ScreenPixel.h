#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>

namespace ui_testing {

// The colour (0xRRGGBB) the X server shows at a point of the screen, whatever window draws it.
inline QRgb ScreenPixel(QPoint point) {
    return QGuiApplication::primaryScreen()
               ->grabWindow(0, point.x(), point.y(), 1, 1)
               .toImage()
               .pixel(0, 0) &
           0xffffffu;
}

}  // namespace ui_testing
