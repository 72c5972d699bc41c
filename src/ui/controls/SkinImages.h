#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>
#include <string>

namespace launcher {
class AssetArchive;
}

// Pictures of the skin: decoding archive entries, cutting sprites, and turning key colours and
// alpha into window shapes.
namespace launcher::ui {

// A colour as the skin's colour values give it: 0x00BBGGRR.
QColor FromColorRef(uint32_t value);

// The UTF-8 text of the configuration as a Qt text.
QString FromUtf8(const std::string& text);

// Decodes the entry into an image with alpha. A missing entry shows its name (captioned for a
// failed start); a picture that does not decode gives a null image without a message.
QImage LoadEntryImage(AssetArchive& archive, const std::string& name);
// Decodes picture bytes already read (PNG or any format the image loader reads).
QImage DecodeImage(const unsigned char* data, size_t size);

// A new picture of width x height holding the source's pixels from (x, y); parts outside the
// source are transparent black.
QImage CopyBitmapRegion(const QImage& source, int x, int y, int width, int height);

// The picture with every pixel of the key colour (RGB, alpha ignored) made fully transparent.
QImage WithColorKey(const QImage& picture, QRgb key);

// The pixels whose alpha is at least threshold, as a region of the picture's coordinates.
QRegion OpaqueRegion(const QImage& picture, int threshold = 128);
// The pixels not of the key colour (RGB; alpha ignored), as a region of the picture's
// coordinates: what a colour-keyed window shows of the picture.
QRegion KeyedOutRegion(const QImage& picture, QRgb key);

}  // namespace launcher::ui
