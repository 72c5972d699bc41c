#include "ui/controls/SkinImages.h"

#include <QBitmap>

#include "app/Skin.h"

namespace launcher::ui {

QColor FromColorRef(uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QImage DecodeImage(const unsigned char* data, size_t size) {
    QImage image;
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

QRegion OpaqueRegion(const QImage& picture, int threshold) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // Bit 1 (black, color1) marks a pixel of the region.
    QImage mono(argb.size(), QImage::Format_MonoLSB);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) >= threshold) {
                mono.setPixel(x, y, 1);
            }
        }
    }
    return QRegion(QBitmap::fromImage(mono));
}

}  // namespace launcher::ui
