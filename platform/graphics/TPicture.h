#pragma once

#include "platform/base/TComponent.h"
#include "platform/graphics/TGraphic.h"

#include <memory>
#include <string>

class TBitmap;

// The holder of one graphic inside an image control.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;

    const char* ClassName() const override { return "TPicture"; }
    void Assign(TPersistent* Source) override;

    TGraphic* Graphic() const { return m_graphic.get(); }
    // Takes a copy of value (a new graphic of its class, assigned from it); null empties.
    void SetGraphic(TGraphic* value);
    // Takes ownership of the graphic.
    void SetGraphic(std::unique_ptr<TGraphic> value);
    // The picture's bitmap; a picture holding nothing or another kind of graphic first gets a new
    // empty TBitmap (and tells its owner). Never null.
    TBitmap* Bitmap();

    int Width() const;
    int Height() const;

    // Takes the graphic TFileFormatsList::LoadFromFile reads (the class chosen by the file name's
    // extension); on any failure nothing changes.
    void LoadFromFile(const std::string& fileName);
    // Writes the graphic in its own format; with no graphic nothing happens.
    void SaveToFile(const std::string& fileName) const;

    TNotifyEvent OnChange;

private:
    void Changed(TObject* Sender);
    void adopt(std::unique_ptr<TGraphic> graphic);

    std::unique_ptr<TGraphic> m_graphic;
};
