#pragma once

// Small pictures for the graphics, imaging and command-line tests.

#include "platform/base/Exceptions.h"
#include "platform/formats/Dib.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TGraphic.h"

#include <QPainter>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace test_pictures {

// A bitmap of the given depth whose rows are listed top to bottom as colours; at 1, 4 and 8 bpp
// the colour table is the given one and the pixels are its indices.
inline Dib makeDib(int bpp, std::vector<std::vector<TColor>> rows, std::vector<TColor> table = {})
{
    const int height = static_cast<int>(rows.size());
    const int width = height ? static_cast<int>(rows[0].size()) : 0;
    Dib dib = Dib::create(width, height, bpp);
    if (bpp <= 8 && !table.empty()) {
        std::vector<RgbQuad> quads;
        for (TColor c : table)
            quads.push_back(Dib::quadOf(c));
        dib.setColorTable(std::move(quads));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.setPixel(x, y, rows[std::size_t(y)][std::size_t(x)]);
    return dib;
}

inline std::unique_ptr<TBitmap> makeBitmap(int bpp, std::vector<std::vector<TColor>> rows,
                                           std::vector<TColor> table = {})
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(makeDib(bpp, std::move(rows), std::move(table)));
    return bitmap;
}

// Every pixel of the bitmap, top row first, as the canvas reads them.
inline std::vector<std::vector<TColor>> pixelsOf(TBitmap& bitmap)
{
    std::vector<std::vector<TColor>> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < bitmap.Width(); ++x)
            rows.back().push_back(bitmap.Canvas()->Pixels(x, y));
    }
    return rows;
}

// A picture that is not a bitmap, like an icon or a metafile: it covers one rectangle with
// one colour and draws nothing elsewhere; it can be told to fail while drawing.
class TestGraphic : public TGraphic {
public:
    TestGraphic(int width, int height, TRect covered, TColor color)
        : m_width(width), m_height(height), m_covered(covered), m_color(color)
    {
    }
    const char* ClassName() const override { return "TestGraphic"; }
    bool Empty() const override { return m_width == 0 || m_height == 0; }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void LoadFromBytes(std::span<const std::uint8_t>) override {}
    std::vector<std::uint8_t> SaveToBytes() const override { return {}; }
    std::unique_ptr<TGraphic> NewInstance() const override
    {
        return std::make_unique<TestGraphic>(m_width, m_height, m_covered, m_color);
    }
    void Assign(TPersistent* source) override
    {
        auto* other = dynamic_cast<TestGraphic*>(source);
        if (!other)
            return TGraphic::Assign(source);
        m_width = other->m_width;
        m_height = other->m_height;
        m_covered = other->m_covered;
        m_color = other->m_color;
    }
    bool failToDraw = false;
    int drawCount = 0;

protected:
    void Draw(TCanvas* canvas, const TRect& rect) override
    {
        ++drawCount;
        if (failToDraw)
            throw EOutOfResources("Out of system resources");
        canvas->Paint([&](QPainter& painter) {
            painter.fillRect(rect.Left + m_covered.Left, rect.Top + m_covered.Top, m_covered.Width(),
                             m_covered.Height(), QColor(redOf(m_color), greenOf(m_color), blueOf(m_color)));
        });
    }

private:
    int m_width, m_height;
    TRect m_covered;
    TColor m_color;
};

} // namespace test_pictures
