#include "platform/graphics/TPicture.h"

#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFileFormatsList.h"

TPicture::TPicture() = default;

TPicture::~TPicture()
{
    if (m_graphic)
        m_graphic->OnChange = nullptr;
}

void TPicture::Changed(TObject*)
{
    if (OnChange)
        OnChange(this);
}

void TPicture::adopt(std::unique_ptr<TGraphic> graphic)
{
    if (graphic)
        graphic->OnChange = [this](TObject* sender) { Changed(sender); };
    m_graphic = std::move(graphic);
}

void TPicture::Assign(TPersistent* Source)
{
    if (!Source) {
        SetGraphic(static_cast<TGraphic*>(nullptr));
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        if (picture != this)
            SetGraphic(picture->Graphic());
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::SetGraphic(TGraphic* value)
{
    if (value == m_graphic.get() && value)
        return;
    std::unique_ptr<TGraphic> copy;
    if (value) {
        copy = value->NewInstance();
        copy->Assign(value);
    }
    SetGraphic(std::move(copy));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> value)
{
    adopt(std::move(value));
    Changed(this);
}

TBitmap* TPicture::Bitmap()
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(m_graphic.get()))
        return bitmap;
    auto bitmap = std::make_unique<TBitmap>();
    TBitmap* result = bitmap.get();
    SetGraphic(std::move(bitmap));
    return result;
}

int TPicture::Width() const
{
    return m_graphic ? m_graphic->Width() : 0;
}

int TPicture::Height() const
{
    return m_graphic ? m_graphic->Height() : 0;
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    SetGraphic(TFileFormatsList::Instance().LoadFromFile(fileName));
}

void TPicture::SaveToFile(const std::string& fileName) const
{
    if (m_graphic)
        m_graphic->SaveToFile(fileName);
}
