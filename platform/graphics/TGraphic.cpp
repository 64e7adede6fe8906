#include "platform/graphics/TGraphic.h"

void TGraphic::SetWidth(int) {}
void TGraphic::SetHeight(int) {}

void TGraphic::SetTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    Changed(this);
}

void TGraphic::Changed(TObject*)
{
    if (OnChange)
        OnChange(this);
}

void TGraphic::SaveToSink(const ByteSink& sink) const
{
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    if (!bytes.empty())
        sink(bytes);
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    PictureFile file(fileName, maxPictureFileSize);
    LoadFromPictureFile(file);
}

void TGraphic::LoadFromPictureFile(PictureFile& file)
{
    const FileBytes bytes = file.readAll();
    file.Finish();
    LoadFromBytes(bytes.bytes());
}

void TGraphic::SaveToFile(const std::string& fileName) const
{
    writeFileAtomically(fileName, [this](const ByteSink& sink) { SaveToSink(sink); });
}
