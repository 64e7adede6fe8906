#include "app/Pictures.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/controls/TImageList.h"
#include "platform/graphics/TBitmap.h"

#include <QFile>

// Outside any namespace, as the resource initialiser requires. Referencing it here keeps the
// linker from dropping the pictures out of the static resource library.
static void initialiseResources()
{
    Q_INIT_RESOURCE(resources);
}

std::vector<std::uint8_t> embeddedFile(const std::string& name)
{
    static const bool initialised = (initialiseResources(), true);
    (void)initialised;
    const QString path = QStringLiteral(":/pictures/") + QString::fromStdString(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpenFile(path.toStdString()));
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::unique_ptr<TBitmap> loadDefaultPicture()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(embeddedFile("default.bmp"));
    return bitmap;
}

void addToolbarPictures(TImageList* list)
{
    constexpr int iconCount = 6;
    for (int i = 0; i < iconCount; ++i) {
        TBitmap image;
        TBitmap mask;
        image.LoadFromBytes(embeddedFile("toolbar" + std::to_string(i) + ".bmp"));
        mask.LoadFromBytes(embeddedFile("toolbar" + std::to_string(i) + "-mask.bmp"));
        list->Add(&image, &mask);
    }
}
