#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace launcher {
class AssetArchive;
}

// The skin's pictures on Windows: decoded by WIC, kept as 32-bit premultiplied BGRA pixels,
// drawn with GDI.
namespace launcher::winui {

// A picture's pixels, top row first, each 0xAARRGGBB with its colour premultiplied by alpha.
class Picture {
public:
    Picture() = default;
    Picture(int width, int height);

    // PNG (or any format WIC reads) bytes; an empty picture when they do not decode.
    static Picture Decode(const unsigned char* data, size_t size);
    // The archive's entry, decoded; an empty picture when it is missing or does not decode. A
    // missing entry is logged with its name.
    static Picture FromArchive(AssetArchive& archive, const std::string& name);

    bool IsNull() const { return width_ <= 0 || height_ <= 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const std::vector<uint32_t>& Pixels() const { return pixels_; }

    // width x height of this picture's pixels from (x, y); parts outside are transparent.
    Picture Copy(int x, int y, int width, int height) const;
    // Every pixel of the key colour (0x00BBGGRR, alpha ignored) made fully transparent.
    Picture WithColorKey(COLORREF key) const;
    // Every transparent pixel given the colour (0x00BBGGRR), opaque: for windows whose
    // transparency is a key colour.
    Picture OnColor(COLORREF color) const;

    // Draws the picture into dc at (x, y), stretched to width x height (its own size for -1),
    // blending its alpha over what is there.
    void Draw(HDC dc, int x, int y, int width = -1, int height = -1) const;
    // Tiles it over the rectangle, from the rectangle's corner.
    void Tile(HDC dc, const RECT& area) const;

    // A 32-bit top-down DIB section of the picture; its pixels are premultiplied.
    HBITMAP MakeBitmap() const;
    // An icon of the picture scaled to size x size (the notification area's), or null.
    HICON MakeIcon(int size) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
    // The bitmap Draw blends from, made at its first call and shared by the copies of the
    // picture (pixels never change once a picture is made; the functions that derive another
    // picture from it make their own).
    mutable std::shared_ptr<std::remove_pointer_t<HBITMAP>> drawn_;
};

// A colour value of the skin (0x00BBGGRR) as GDI takes it.
inline COLORREF SkinColor(uint32_t value) {
    return static_cast<COLORREF>(value & 0xFFFFFF);
}

// An off-screen 32-bit canvas of a window's size: paint into Dc(), then copy or blend it out.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc; }
    int Width() const { return width; }
    int Height() const { return height; }
    // Its pixels, premultiplied BGRA, top row first.
    uint32_t* Bits() const { return bits; }
    // Sets every pixel's alpha to 255 (GDI drawing leaves alpha 0 behind).
    void MakeOpaque(const RECT& area);

private:
    int width;
    int height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
};

}  // namespace launcher::winui
