#pragma once

#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"
#include "platform/formats/Dib.h"

#include <vector>

class TBitmap;
class TCanvas;
class TChangeLink;

enum class TImageType { itImage, itMask };
// dsFocus and dsSelected blend the image with BlendColor (25% and 50%). The transparent parts
// show BkColor unless it is clNone or the style is dsTransparent.
enum class TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };

// A list of images of one size, each with an optional 1-bit mask in which white marks the
// transparent pixels. Clients that draw from the list register a TChangeLink and are told of
// every change.
class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* AOwner);
    ~TCustomImageList() override;

    const char* ClassName() const override { return "TCustomImageList"; }

    // From another image list: empties this list, takes over its settings, image size,
    // background and blend colour, then copies its images with their masks. Null empties
    // the list.
    void Assign(TPersistent* Source) override;

    int Count() const { return static_cast<int>(m_images.size()); }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // A new size drops every image; "Invalid image size" below one pixel.
    void SetWidth(int value);
    void SetHeight(int value);
    void SetSize(int width, int height);

    bool Masked() const { return m_masked; }
    // Switching masks off drops the masks of the images already held.
    void SetMasked(bool value);
    TImageType ImageType() const { return m_imageType; }
    void SetImageType(TImageType value);
    TDrawingStyle DrawingStyle() const { return m_drawingStyle; }
    void SetDrawingStyle(TDrawingStyle value);
    bool ShareImages() const { return m_shareImages; }
    void SetShareImages(bool value);
    TColor BkColor() const { return m_bkColor; }
    void SetBkColor(TColor value);
    TColor BlendColor() const { return m_blendColor; }
    void SetBlendColor(TColor value);

    // Removes all images; size and settings stay.
    void Clear();

    // Appends Image, split into as many images as its width holds, with the matching part of
    // Mask (white = transparent; no mask: opaque). Returns the index of the first new image,
    // -1 when Image is null. EInvalidOperation "Invalid image size" when Image is smaller
    // than the list's image size.
    int Add(TBitmap* Image, TBitmap* Mask);
    // As Add, with a mask that marks every pixel of MaskColor transparent (flags ignored).
    // A list that is not masked, or a MaskColor of -1 or clNone, gives the image no mask.
    int AddMasked(TBitmap* Image, TColor MaskColor);

    // Sizes Image to the list's image size and draws image Index onto it at (0, 0), enabled.
    // Pixels transparent in the image keep what the bitmap held. Nothing for a null bitmap.
    void GetBitmap(int Index, TBitmap* Image);
    // Draws image Index with its top-left corner at (X, Y) in the list's drawing style;
    // a disabled image is drawn washed out. An index out of range draws nothing.
    void Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled = true);

    // The stored pixels of image Index (32 bpp, Width x Height).
    const Dib& ImageDib(int Index) const;
    // Whether the pixel of image Index is transparent: only where its mask is white.
    bool IsTransparent(int Index, int x, int y) const;
    bool HasMask(int Index) const;

    void RegisterChanges(TChangeLink* Value);
    void UnRegisterChanges(TChangeLink* Value);

    TNotifyEvent OnChange;

protected:
    // Tells every registered link, in the order of registration, then OnChange.
    virtual void Change();

private:
    struct Entry {
        Dib image;                 // 32 bpp
        std::vector<bool> mask;    // true = transparent; empty when the image has no mask
    };

    const Entry& entry(int index) const;
    void appendSlices(TBitmap* image, TBitmap* mask, TColor maskColor, bool useMaskColor);
    // The colour the pixel of an entry shows when drawn, or -1 where it lets the target through.
    TColor drawnColor(const Entry& e, int x, int y, bool enabled, TColor bk, TColor blend) const;

    int m_width = 16;
    int m_height = 16;
    bool m_masked = true;
    TImageType m_imageType = TImageType::itImage;
    TDrawingStyle m_drawingStyle = TDrawingStyle::dsNormal;
    bool m_shareImages = false;
    TColor m_bkColor = clNone;
    TColor m_blendColor = clNone;
    std::vector<Entry> m_images;
    std::vector<TChangeLink*> m_links;
};
