#pragma once

#include "platform/formats/MetafileHeader.h"
#include "platform/graphics/TGraphic.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// An enhanced metafile or a placeable Windows metafile, told apart by content. Loading checks
// the header and keeps the file's bytes; drawing plays the records each time.
class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;

    const char* ClassName() const override { return "TMetafile"; }

    // With a TMetafile: shares its bytes. With null: becomes empty.
    void Assign(TPersistent* Source) override;

    bool Empty() const override;
    // The recorded size in screen pixels: an EMF's frame on its reference device, a placeable
    // WMF's bounding box at 96 pixels per inch.
    int Width() const override;
    int Height() const override;
    // True for an enhanced metafile.
    bool Enhanced() const;

    // "Stream read error" when an EMF's recorded size exceeds the data, "Metafile is not
    // valid" when the bytes are neither a valid EMF nor a valid placeable WMF; the metafile is
    // then unchanged.
    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    // The bytes as loaded; nothing for an empty metafile.
    std::vector<std::uint8_t> SaveToBytes() const override;
    std::unique_ptr<TGraphic> NewInstance() const override;

protected:
    // Plays the records stretched to cover Rect exactly; where they draw nothing the canvas
    // keeps its pixels.
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;

private:
    struct Data {
        std::vector<std::uint8_t> bytes;
        MetafileHeader header;
    };
    std::shared_ptr<const Data> m_data;
};
