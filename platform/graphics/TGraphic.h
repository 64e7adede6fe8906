#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/TComponent.h"
#include "platform/formats/PictureFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TCanvas;

// Any picture: a bitmap, an icon or a metafile.
class TGraphic : public TPersistent {
public:
    const char* ClassName() const override { return "TGraphic"; }

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value);
    virtual void SetHeight(int value);
    virtual bool Transparent() const { return m_transparent; }
    virtual void SetTransparent(bool value);

    // Reads the whole file as readPictureFile does, then the picture from its bytes; on any
    // failure the graphic is unchanged.
    void LoadFromFile(const std::string& fileName);
    // Reads the picture from an open file, by default from a copy of all of it; a class that can
    // read a file where it lies overrides it. Either finishes the file before the graphic
    // changes, so a file changed meanwhile leaves the graphic as it was.
    virtual void LoadFromPictureFile(PictureFile& file);
    // Writes the picture to a temporary file beside the target and renames it over the target
    // once complete, so a failure leaves any earlier file untouched.
    void SaveToFile(const std::string& fileName) const;

    virtual void LoadFromBytes(std::span<const std::uint8_t> data) = 0;
    virtual std::vector<std::uint8_t> SaveToBytes() const = 0;
    // Writes the same bytes as SaveToBytes; classes that can stream override it, so saving a
    // large picture needs no second full-size buffer.
    virtual void SaveToSink(const ByteSink& sink) const;

    // An empty graphic of the same class.
    virtual std::unique_ptr<TGraphic> NewInstance() const = 0;

    TNotifyEvent OnChange;

protected:
    friend class TCanvas;

    // Draws the picture into Rect of the canvas; TCanvas::Draw calls it for a non-empty graphic.
    virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;
    virtual void Changed(TObject* Sender);

    bool m_transparent = false;
};
