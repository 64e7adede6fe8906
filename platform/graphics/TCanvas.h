#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"
#include "platform/graphics/TBrush.h"

#include <functional>

class QPainter;
class TBitmap;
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
    TBitmap* m_bitmap = nullptr;
    QPainter* m_painter = nullptr;
    TRect m_bounds;
    TBrush m_brush;
};
