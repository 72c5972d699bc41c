/*
 * Turns skin data into Qt values: colours, decoded premultiplied images, sprite copies,
 * key-coloured pixels made transparent, and shapes. Both region functions mark chosen pixels in a
 * 1-bit bitmap through RegionOfPixels; they differ only in the test a pixel must pass.
 */
#include "ui/controls/SkinImages.h"

#include <QBitmap>

#include "app/Skin.h"

namespace launcher::ui {

QColor FromColorRef(uint32_t value) {
    // For example, 0x00332211 gives red 0x11, green 0x22 and blue 0x33; the top byte is dropped.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QImage DecodeImage(const unsigned char* data, size_t size) {
    QImage image;
    // loadFromData takes an int length, so empty or oversized buffers give a null image without
    // any decoding.
    if (size > 0 && size <= static_cast<size_t>(INT_MAX) &&
        image.loadFromData(data, static_cast<int>(size))) {
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

QImage LoadEntryImage(AssetArchive& archive, const std::string& name) {
    std::optional<AssetArchive::Bytes> bytes = archive.ReadImageEntry(name);
    return bytes ? DecodeImage(bytes->data(), bytes->size()) : QImage();
}

QImage CopyBitmapRegion(const QImage& source, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    // QImage::copy fills what lies outside the source with 0: transparent black.
    return source.copy(x, y, width, height);
}

QImage WithColorKey(const QImage& picture, QRgb key) {
    // Plain ARGB32 keeps each pixel's RGB as stored. The key's alpha byte is masked off, so
    // 0xFF00FF and 0xFFFF00FF match the same pixels.
    QImage keyed = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb rgbKey = key & 0x00FFFFFFu;
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) == rgbKey) {
                line[x] = 0;
            }
        }
    }
    return keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace {

// The pixels of a 32-bit picture that keep(pixel) takes, as a region.
template <typename Keep>
QRegion RegionOfPixels(const QImage& picture, Keep keep) {
    // Bit 1 (black, color1) marks a pixel of the region.
    QImage mono(picture.size(), QImage::Format_MonoLSB);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Clearing every bit first leaves each pixel that keep rejects outside the region.
    mono.fill(0);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* bits = mono.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            if (keep(line[x])) {
                // LSB order: pixel x is bit x&7 of byte x>>3. For example, x = 10 sets bit 2 of
                // byte 1.
                bits[x >> 3] |= static_cast<uchar>(1u << (x & 7));
            }
        }
    }
    return QRegion(QBitmap::fromImage(mono));
}

}  // namespace

QRegion OpaqueRegion(const QImage& picture, int threshold) {
    return RegionOfPixels(picture.convertToFormat(QImage::Format_ARGB32),
                          [threshold](QRgb pixel) { return qAlpha(pixel) >= threshold; });
}

QRegion KeyedOutRegion(const QImage& picture, QRgb key) {
    const QRgb rgbKey = key & 0x00FFFFFFu;
    // These three 32-bit formats already give one QRgb per pixel; any other format is converted to
    // RGB32 so the scan lines read the same way.
    const QImage rgb = picture.format() == QImage::Format_RGB32 ||
                               picture.format() == QImage::Format_ARGB32 ||
                               picture.format() == QImage::Format_ARGB32_Premultiplied
                           ? picture
                           : picture.convertToFormat(QImage::Format_RGB32);
    return RegionOfPixels(rgb, [rgbKey](QRgb pixel) { return (pixel & 0x00FFFFFFu) != rgbKey; });
}

}  // namespace launcher::ui
