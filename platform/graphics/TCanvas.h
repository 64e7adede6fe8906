#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TBrush.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

class QPainter;
class TGraphic;

// A drawing surface: a bitmap's own (TBitmap::Canvas), or a control's while it paints.
class TCanvas : public TPersistent {
public:
    explicit TCanvas(TBitmap* bitmap);
    // A canvas over a painter that someone else owns, clipped to bounds.
    TCanvas(QPainter* painter, const TRect& bounds);
    ~TCanvas() override;

    const char* ClassName() const override { return "TCanvas"; }

    TBrush* Brush() { return &m_brush; }

    // The colour of the pixel as 0x00BBGGRR; -1 outside the surface.
    TColor Pixels(int x, int y);
    // Stores the colour in the bitmap's own format (nearest table colour at 1, 4 and 8 bpp) and
    // raises the change notifications.
    void SetPixels(int x, int y, TColor color);

    // On a bitmap's canvas, the whole bitmap.
    TRect ClipRect() const;
    // Fills the rectangle (right and bottom exclusive) with the brush; a clear brush fills nothing.
    void FillRect(const TRect& rect);
    // Draws a non-empty graphic at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);

    // Runs paint with a QPainter on this surface. On a bitmap, the painter works on a true-colour
    // image of the bitmap, which is stored back into the bitmap's own pixel format afterwards.
    void Paint(const std::function<void(QPainter&)>& paint);

    TBitmap* Bitmap() const { return m_bitmap; }
    // Of a painter's canvas whose painter is not transformed, the part of the surface that
    // drawing can reach, in its coordinates; empty otherwise.
    std::optional<TRect> VisibleRect() const;

    TNotifyEvent OnChange;

private:
    [[gnu::cold, gnu::noinline]] TColor pixelsSlow(int x, int y);
    [[gnu::cold, gnu::noinline]] void setPixelsSlow(int x, int y, TColor color);
    [[gnu::noinline]] void changed();

    TBitmap* m_bitmap = nullptr;
    // The bitmap's pixel view; a painter's canvas points at an empty one, so every pixel access
    // takes the out-of-line path.
    TBitmap::PixelView* m_view;
    static TBitmap::PixelView noPixels;
    QPainter* m_painter = nullptr;
    TRect m_bounds;
    TBrush m_brush;
};

// Pixel access runs once per pixel in the gray conversion, so the common formats are handled
// here inline from the bitmap's cached view; everything else takes the out-of-line path.

inline TRect TCanvas::ClipRect() const
{
    if (!m_bitmap)
        return m_bounds;
    return TRect{0, 0, m_view->clipWidth, m_view->clipHeight};
}

inline TColor TCanvas::Pixels(int x, int y)
{
    const TBitmap::PixelView& v = *m_view;
    if (__builtin_expect((static_cast<unsigned>(x) < static_cast<unsigned>(v.width)) &
                             (static_cast<unsigned>(y) < static_cast<unsigned>(v.height)),
                         1)) {
        const std::uint8_t* row = v.bits + v.stride * static_cast<unsigned>(y);
        if (const unsigned size = v.bytesPerPixel) {
            const std::uint8_t* p = row + size * static_cast<unsigned>(x);
            return toColor(std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16));
        }
        if (const unsigned depth = v.bitsPerIndex) {
            const unsigned bit = depth * static_cast<unsigned>(x);
            const unsigned index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
            return v.palette[index];
        }
    }
    return pixelsSlow(x, y);
}

inline void TCanvas::SetPixels(int x, int y, TColor color)
{
    const TBitmap::PixelView& v = *m_view;
    if (__builtin_expect(v.writable & (color >= 0) & (static_cast<unsigned>(x) < static_cast<unsigned>(v.width)) &
                             (static_cast<unsigned>(y) < static_cast<unsigned>(v.height)),
                         1)) {
        std::uint8_t* row = v.bits + v.stride * static_cast<unsigned>(y);
        const auto rgb = static_cast<std::uint32_t>(color);
        if (const unsigned size = v.bytesPerPixel) {
            // A 32-bpp pixel keeps its fourth byte.
            std::uint8_t* p = row + size * static_cast<unsigned>(x);
            p[0] = static_cast<std::uint8_t>(rgb >> 16);
            p[1] = static_cast<std::uint8_t>(rgb >> 8);
            p[2] = static_cast<std::uint8_t>(rgb);
        } else if (const unsigned depth = v.bitsPerIndex) {
            const unsigned index = m_bitmap->nearestIndex(rgb & 0xFFFFFF);
            const unsigned bit = depth * static_cast<unsigned>(x);
            const unsigned shift = 8 - depth - (bit & 7);
            std::uint8_t& b = row[bit >> 3];
            b = static_cast<std::uint8_t>((b & ~(((1u << depth) - 1) << shift)) | (index << shift));
        } else {
            setPixelsSlow(x, y, color);
            return;
        }
        if (__builtin_expect(OnChange || m_bitmap->OnChange, 0))
            changed();
        return;
    }
    setPixelsSlow(x, y, color);
}
