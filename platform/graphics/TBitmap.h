#pragma once

#include "platform/base/TColor.h"
#include "platform/formats/Dib.h"
#include "platform/graphics/TGraphic.h"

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
    std::vector<std::uint8_t> SaveToBytes() const override;
    std::unique_ptr<TGraphic> NewInstance() const override;

protected:
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    std::shared_ptr<Dib> m_image;
    int m_pendingHeight = 0;
    TColor m_transparentColor = clDefault;
    TTransparentMode m_transparentMode = TTransparentMode::tmAuto;
    std::unique_ptr<TCanvas> m_canvas;
};
