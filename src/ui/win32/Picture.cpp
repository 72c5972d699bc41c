/*
 * Decodes skin pictures through WIC into top-down 32-bit pixels with premultiplied alpha, the form
 * that GdiAlphaBlend with AC_SRC_ALPHA and layered windows take. A Picture keeps its pixels in a
 * vector and builds a GDI bitmap from them on its first Draw, shared between copies. The methods
 * that return altered copies drop that bitmap so that it is rebuilt from the new pixels. Canvas is
 * a memory DC over a top-down DIB section whose pixels can also be written directly.
 */
#include "ui/win32/Picture.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>

#include "app/Skin.h"
#include "support/Log.h"

namespace launcher::winui {
namespace {

// Releases a COM pointer when it goes out of scope.
template <typename T>
struct Held {
    // operator& hands the raw pointer's address to COM out-parameters, which is meant for a
    // still-null pointer; a pointer held there would be overwritten without Release.
    T* pointer = nullptr;
    ~Held() {
        if (pointer != nullptr) {
            pointer->Release();
        }
    }
    T** operator&() { return &pointer; }
    T* operator->() const { return pointer; }
};

// Scales each colour channel by alpha/255, rounded. E.g. 0x80FF0000 (alpha 128, red 255) gives red
// (255*128+127)/255 = 128, so 0x80800000.
uint32_t Premultiplied(uint32_t argb) {
    const uint32_t alpha = argb >> 24;
    auto channel = [&](int shift) { return (((argb >> shift) & 0xFF) * alpha + 127) / 255; };
    return (alpha << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// The colour of a premultiplied pixel as 0x00BBGGRR, alpha taken out again.
COLORREF StraightColor(uint32_t pixel) {
    // Divides each channel back by alpha, rounded and capped at 255. E.g. 0x80800000 gives red
    // (128*255+64)/128 = 255. A fully transparent pixel gives black.
    const uint32_t alpha = pixel >> 24;
    if (alpha == 0) {
        return 0;
    }
    auto channel = [&](int shift) {
        return std::min<uint32_t>(255, (((pixel >> shift) & 0xFF) * 255 + alpha / 2) / alpha);
    };
    return RGB(channel(16), channel(8), channel(0));
}

// The negative height makes the DIB top-down, so row 0 is the top row, matching the order of
// pixels_.
BITMAPINFO TopDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace

// Negative sizes become 0, and all pixels start as transparent black.
Picture::Picture(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * height_, 0) {}

Picture Picture::Decode(const unsigned char* data, size_t size) {
    // Null, empty or oversized input gives an empty picture. The bound keeps size within what the
    // DWORD cast passes to InitializeFromMemory.
    if (data == nullptr || size == 0 || size > 0x7FFFFFFF) {
        return {};
    }
    // COM for this thread, once; the windows' thread has it already.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Picture picture;
    {
        Held<IWICImagingFactory> factory;
        Held<IWICStream> stream;
        Held<IWICBitmapDecoder> decoder;
        Held<IWICBitmapFrameDecode> frame;
        Held<IWICBitmapSource> converted;
        UINT width = 0;
        UINT height = 0;
        // The chain stops at the first failing step and leaves picture empty. The converter turns
        // any source format into BGRA with straight alpha. Sides over 16384 are refused, which
        // caps the buffer at 16384*16384*4 bytes (1 GiB).
        if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&factory))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(
                stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream.pointer, nullptr,
                                                       WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) &&
            SUCCEEDED(::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.pointer,
                                               &converted)) &&
            SUCCEEDED(converted->GetSize(&width, &height)) && width > 0 && height > 0 &&
            width <= 16384 && height <= 16384) {
            Picture decoded(static_cast<int>(width), static_cast<int>(height));
            // The stride is width*4 bytes, and the buffer size is the pixel count times 4, which
            // the 16384 bound keeps within UINT.
            if (SUCCEEDED(converted->CopyPixels(nullptr, width * 4,
                                                static_cast<UINT>(decoded.pixels_.size() * 4),
                                                reinterpret_cast<BYTE*>(decoded.pixels_.data())))) {
                // WIC gives straight alpha, while drawing needs premultiplied alpha, so each pixel
                // is converted once here.
                for (uint32_t& pixel : decoded.pixels_) {
                    pixel = Premultiplied(pixel);
                }
                picture = std::move(decoded);
            }
        }
    }
    // Balances only a successful CoInitializeEx. S_FALSE (already initialised) counts as success
    // and is balanced too, while RPC_E_CHANGED_MODE is not.
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    return picture;
}

Picture Picture::FromArchive(AssetArchive& archive, const std::string& name) {
    const std::optional<AssetArchive::Bytes> bytes = archive.ReadEntry(name);
    if (!bytes) {
        ostlib::Log(ostlib::LogLevel::kError, "skin: no picture {}", name);
        return {};
    }
    return Decode(bytes->data(), bytes->size());
}

// Parts of the area outside this picture stay transparent, so the copy always has the asked size.
// E.g. Copy(-2, 0, 4, 1) of a picture 3 wide leaves columns 0 and 1 transparent and fills columns
// 2 and 3 from source x 0 and 1.
Picture Picture::Copy(int x, int y, int width, int height) const {
    Picture copy(width, height);
    for (int row = 0; row < copy.height_; ++row) {
        const int sourceY = y + row;
        if (sourceY < 0 || sourceY >= height_) {
            continue;
        }
        for (int column = 0; column < copy.width_; ++column) {
            const int sourceX = x + column;
            if (sourceX >= 0 && sourceX < width_) {
                copy.pixels_[static_cast<size_t>(row) * copy.width_ + column] =
                    Pixel(sourceX, sourceY);
            }
        }
    }
    return copy;
}

Picture Picture::WithColorKey(COLORREF key) const {
    Picture keyed = *this;
    // The copy shares the original's cached bitmap, so it is dropped and Draw builds one from the
    // keyed pixels.
    keyed.drawn_.reset();
    for (uint32_t& pixel : keyed.pixels_) {
        // A visible pixel whose colour, with alpha divided out, equals the key becomes fully
        // transparent. key & 0xFFFFFF ignores the top byte.
        if ((pixel >> 24) != 0 && StraightColor(pixel) == (key & 0xFFFFFF)) {
            pixel = 0;
        }
    }
    return keyed;
}

Picture Picture::OnColor(COLORREF color) const {
    Picture flat = *this;
    flat.drawn_.reset();
    // The colour as an opaque pixel in the same 0xAARRGGBB layout as pixels_.
    const uint32_t background =
        0xFF000000 | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (uint32_t& pixel : flat.pixels_) {
        const uint32_t alpha = pixel >> 24;
        if (alpha == 0) {
            pixel = background;
        } else if (alpha < 255) {
            // Over the colour, as a blend would show it.
            auto channel = [&](int shift) {
                // Adds the premultiplied source to the background times (255 - alpha)/255. E.g.
                // alpha 128 with red 128 over white gives red 128 + (255*127+127)/255 = 128 + 127
                // = 255. Opaque pixels are left unchanged.
                return ((pixel >> shift) & 0xFF) +
                       (((background >> shift) & 0xFF) * (255 - alpha) + 127) / 255;
            };
            pixel = 0xFF000000 | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
    }
    return flat;
}

// The caller owns the returned bitmap. The pixels are copied in row order into the top-down DIB
// section.
HBITMAP Picture::MakeBitmap() const {
    if (IsNull()) {
        return nullptr;
    }
    const BITMAPINFO info = TopDownInfo(width_, height_);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        std::copy(pixels_.begin(), pixels_.end(), static_cast<uint32_t*>(bits));
    }
    return bitmap;
}

void Picture::Draw(HDC dc, int x, int y, int width, int height) const {
    if (IsNull()) {
        return;
    }
    // The bitmap is made once and kept in drawn_ with DeleteObject as its deleter, so the copies
    // of a Picture share it.
    if (!drawn_) {
        HBITMAP bitmap = MakeBitmap();
        if (bitmap == nullptr) {
            return;
        }
        drawn_.reset(bitmap, [](HBITMAP made) { ::DeleteObject(made); });
    }
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ previous = ::SelectObject(source, drawn_.get());
    // Constant alpha 255 with AC_SRC_ALPHA uses each pixel's own premultiplied alpha. A negative
    // width or height draws at the picture's own size, and other sizes stretch it.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc, x, y, width < 0 ? width_ : width, height < 0 ? height_ : height, source, 0,
                    0, width_, height_, blend);
    ::SelectObject(source, previous);
    ::DeleteDC(source);
}

void Picture::Tile(HDC dc, const RECT& area) const {
    if (IsNull()) {
        return;
    }
    // The clip is saved and narrowed to the area, so the last row and column of tiles are cut at
    // its edge, and it is restored afterwards.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    for (int y = area.top; y < area.bottom; y += height_) {
        for (int x = area.left; x < area.right; x += width_) {
            Draw(dc, x, y);
        }
    }
    ::RestoreDC(dc, saved);
}

// Scales the picture by nearest neighbour to fit inside size×size, centred, with the rest
// transparent. E.g. a 64×32 picture at size 32 gives scale 0.5, so a 32×16 image is placed 8 rows
// down.
HICON Picture::MakeIcon(int size) const {
    if (IsNull() || size <= 0) {
        return nullptr;
    }
    // Scaled into a square, keeping its proportions.
    Picture square(size, size);
    const double scale =
        std::min(static_cast<double>(size) / width_, static_cast<double>(size) / height_);
    const int scaledWidth = std::max(1, static_cast<int>(width_ * scale));
    const int scaledHeight = std::max(1, static_cast<int>(height_ * scale));
    const int left = (size - scaledWidth) / 2;
    const int top = (size - scaledHeight) / 2;
    for (int y = 0; y < scaledHeight; ++y) {
        for (int x = 0; x < scaledWidth; ++x) {
            square.pixels_[static_cast<size_t>(top + y) * size + left + x] =
                Pixel(std::min(width_ - 1, static_cast<int>(x / scale)),
                      std::min(height_ - 1, static_cast<int>(y / scale)));
        }
    }
    HBITMAP color = square.MakeBitmap();
    // CreateIconIndirect copies both bitmaps, so both are deleted here whether or not the icon was
    // made.
    HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = color != nullptr && mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
    if (color != nullptr) {
        ::DeleteObject(color);
    }
    if (mask != nullptr) {
        ::DeleteObject(mask);
    }
    return icon;
}

// Sizes below 1 become 1. If the DC or the DIB section cannot be made, previous stays null and the
// destructor skips the reselect.
Canvas::Canvas(int width, int height) : width(std::max(1, width)), height(std::max(1, height)) {
    const BITMAPINFO info = TopDownInfo(this->width, this->height);
    void* pixels = nullptr;
    dc = ::CreateCompatibleDC(nullptr);
    bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<uint32_t*>(pixels);
    if (dc != nullptr && bitmap != nullptr) {
        previous = ::SelectObject(dc, bitmap);
    }
}

Canvas::~Canvas() {
    // The DC's original bitmap is selected back first, because a bitmap still selected into a DC
    // cannot be deleted.
    if (previous != nullptr) {
        ::SelectObject(dc, previous);
    }
    if (bitmap != nullptr) {
        ::DeleteObject(bitmap);
    }
    if (dc != nullptr) {
        ::DeleteDC(dc);
    }
}

// GdiFlush finishes pending GDI drawing before the bits are touched directly. The area is clipped
// to the canvas, and only alpha is set to 255, with the colour channels kept.
void Canvas::MakeOpaque(const RECT& area) {
    if (bits == nullptr) {
        return;
    }
    ::GdiFlush();
    for (int y = std::max<int>(0, area.top); y < std::min<int>(height, area.bottom); ++y) {
        for (int x = std::max<int>(0, area.left); x < std::min<int>(width, area.right); ++x) {
            bits[static_cast<size_t>(y) * width + x] |= 0xFF000000;
        }
    }
}

}  // namespace launcher::winui
