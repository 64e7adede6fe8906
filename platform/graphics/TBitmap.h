#pragma once

#include "platform/base/TColor.h"
#include "platform/formats/Dib.h"
#include "platform/graphics/TGraphic.h"

#include <cstddef>
#include <cstdint>
#include <memory>

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TTransparentMode { tmAuto, tmFixed };

// The display's pixel format: 32-bit true colour.
constexpr int displayBpp = 32;

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    const char* ClassName() const override { return "TBitmap"; }

    // With a TBitmap: shares its image until either side changes, and takes its transparency
    // settings; OnChange fires once. With null: becomes empty, transparency settings stay.
    void Assign(TPersistent* Source) override;

    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // On an empty bitmap, the height is only recorded until a width creates an image of the
    // display format; on a non-empty one, the image is resized in its own format.
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    TCanvas* Canvas();

    TPixelFormat PixelFormat() const;
    // Converts the image, storing each pixel as the nearest colour the new format holds; on an
    // empty bitmap the format is used for the image that a later size creates.
    void SetPixelFormat(TPixelFormat value);

    // clDefault reads the bottom-left pixel (white at 1 bpp); the result carries the
    // palette-relative flag 0x02000000.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return m_transparentMode; }
    void SetTransparentMode(TTransparentMode value);

    // Replaces the image by a 1-bpp image (black, white table) of the same size: white where the
    // pixel equals the colour, black elsewhere. A shared image is left to its other users.
    void Mask(TColor transparentColor);

    // The pixels, shared with every bitmap assigned from this one.
    const Dib& Image() const;
    // Replaces the image; OnChange fires once.
    void SetImage(Dib image);
    // The image for writing: a private copy if it is shared. The caller then calls Modified().
    Dib& MutableImage();
    void Modified();

    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    void LoadFromPictureFile(PictureFile& file) override;
    std::vector<std::uint8_t> SaveToBytes() const override;
    void SaveToSink(const ByteSink& sink) const override;
    std::unique_ptr<TGraphic> NewInstance() const override;

protected:
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    friend class TCanvas;

    // What the canvas's inline pixel access needs, refreshed whenever the image changes. A
    // width and height of 0 send every access to the out-of-line path, which refreshes the
    // view; writable is set only while the image is private to this bitmap.
    struct PixelView {
        std::uint8_t* bits = nullptr;
        std::size_t stride = 0;
        int width = 0;
        int height = 0;
        unsigned bytesPerPixel = 0; // 3 or 4 for blue, green, red bytes; else 0
        unsigned bitsPerIndex = 0;  // 1, 4 or 8 for an indexed image; else 0
        // Indexed images: the colour of every index the depth can hold.
        const TColor* palette = nullptr;
        bool writable = false;
        // The image's size for ClipRect, kept while the view itself is stale.
        int clipWidth = 0;
        int clipHeight = 0;
    };

    // Colour → table index, for writes into 1, 4 and 8-bpp images.
    struct NearestEntry {
        std::uint32_t key;
        std::uint32_t index;
    };
    static constexpr int nearestBits = 10;

    void setImagePointer(std::shared_ptr<Dib> image);
    void resize(int width, int height);
    void invalidateView();
    void refreshView();
    void makeWritable();
    unsigned nearestSlow(std::uint32_t rgb);
    unsigned nearestIndex(std::uint32_t rgb)
    {
        if (m_nearest) {
            const NearestEntry& e = m_nearest[(rgb * 0x9E3779B1u) >> (32 - nearestBits)];
            if (e.key == rgb)
                return e.index;
        }
        return nearestSlow(rgb);
    }
    void changedFromCanvas();

    std::shared_ptr<Dib> m_image;
    PixelView m_view;
    std::unique_ptr<TColor[]> m_palette;
    std::unique_ptr<NearestEntry[]> m_nearest;
    int m_pendingWidth = 0;
    int m_pendingHeight = 0;
    TPixelFormat m_pendingFormat = TPixelFormat::pfDevice;
    TColor m_transparentColor = clDefault;
    TTransparentMode m_transparentMode = TTransparentMode::tmAuto;
    std::unique_ptr<TCanvas> m_canvas;
};
