#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TBrush.h"

#include <cstdint>
#include <cstring>
#include <functional>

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

    TNotifyEvent OnChange;

private:
    TColor pixelsSlow(int x, int y);
    void setPixelsSlow(int x, int y, TColor color);
    void changed();

    TBitmap* m_bitmap = nullptr;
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
    const Dib* image = m_bitmap->m_image.get();
    return image ? TRect{0, 0, image->width, image->height} : TRect{};
}

inline TColor TCanvas::Pixels(int x, int y)
{
    if (m_bitmap) {
        const TBitmap::PixelView& v = m_bitmap->m_view;
        if (static_cast<unsigned>(x) < static_cast<unsigned>(v.width) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(v.height)) {
            const std::uint8_t* row = v.bits + v.stride * static_cast<unsigned>(y);
            unsigned index;
            switch (v.kind) {
            case TBitmap::PixelKind::Bgr32: {
                std::uint32_t value;
                std::memcpy(&value, row + 4 * static_cast<unsigned>(x), 4);
                return toColor(((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF));
            }
            case TBitmap::PixelKind::Bgr24: {
                const std::uint8_t* p = row + 3 * static_cast<unsigned>(x);
                return toColor(std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16));
            }
            case TBitmap::PixelKind::Indexed8:
                index = row[x];
                break;
            case TBitmap::PixelKind::Indexed4:
                index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
                break;
            case TBitmap::PixelKind::Indexed1:
                index = (row[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            default:
                return pixelsSlow(x, y);
            }
            if (index >= v.tableSize)
                return clBlack;
            const RgbQuad& q = v.table[index];
            return toColor(std::uint32_t(q.red) | (std::uint32_t(q.green) << 8) | (std::uint32_t(q.blue) << 16));
        }
    }
    return pixelsSlow(x, y);
}

inline void TCanvas::SetPixels(int x, int y, TColor color)
{
    if (m_bitmap) {
        TBitmap::PixelView& v = m_bitmap->m_view;
        if (v.writable && color >= 0 && static_cast<unsigned>(x) < static_cast<unsigned>(v.width) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(v.height)) {
            std::uint8_t* row = v.bits + v.stride * static_cast<unsigned>(y);
            const auto rgb = static_cast<std::uint32_t>(color) & 0xFFFFFF;
            bool done = true;
            switch (v.kind) {
            case TBitmap::PixelKind::Bgr32: {
                const std::uint32_t value = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
                std::memcpy(row + 4 * static_cast<unsigned>(x), &value, 4);
                break;
            }
            case TBitmap::PixelKind::Bgr24: {
                std::uint8_t* p = row + 3 * static_cast<unsigned>(x);
                p[0] = static_cast<std::uint8_t>(rgb >> 16);
                p[1] = static_cast<std::uint8_t>(rgb >> 8);
                p[2] = static_cast<std::uint8_t>(rgb);
                break;
            }
            case TBitmap::PixelKind::Indexed8:
                row[x] = static_cast<std::uint8_t>(m_bitmap->nearestIndex(rgb));
                break;
            case TBitmap::PixelKind::Indexed4: {
                const unsigned shift = (x & 1) ? 0 : 4;
                std::uint8_t& b = row[x >> 1];
                b = static_cast<std::uint8_t>((b & ~(0x0F << shift)) | (m_bitmap->nearestIndex(rgb) << shift));
                break;
            }
            case TBitmap::PixelKind::Indexed1: {
                const unsigned shift = 7 - (x & 7);
                std::uint8_t& b = row[x >> 3];
                b = static_cast<std::uint8_t>((b & ~(1u << shift)) | (m_bitmap->nearestIndex(rgb) << shift));
                break;
            }
            default:
                done = false;
            }
            if (done) {
                if (OnChange || m_bitmap->OnChange)
                    changed();
                return;
            }
        }
    }
    setPixelsSlow(x, y, color);
}
