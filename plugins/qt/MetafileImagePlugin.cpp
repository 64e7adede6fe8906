/*
 * Detects enhanced and Windows metafiles by their first bytes, then reads and plays them into a
 * QImage for Qt's image reader. The plugin calls formatOf, which only peeks, both to answer
 * capabilities and to set the format of each handler it creates. The handler reads the whole
 * device once, on the first call to picture(), whether read or option(Size) makes it. It caches
 * the bytes with their parsed header in m_picture, and m_read records that the attempt was made
 * even when it failed. read then plays the cached bytes at the requested scaled size or at the
 * header's own size, while read, option and picture turn any exception into failure or an empty
 * value.
 */
#include "plugins/qt/MetafileImagePlugin.h"

#include "platform/metafile/MetafileRenderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QIODevice>
#include <QVariant>

#include <memory>

namespace {

// A file longer than any metafile the program reads is refused without reading it.
constexpr qint64 maxFileBytes = qint64(1) << 30;

// True when the four bytes at offset at hold value least significant byte first; a buffer shorter
// than at + 4 gives false, so a short peek is never read past its end. For example, value 1
// matches the bytes 01 00 00 00.
bool isLittle32(const QByteArray& bytes, int at, quint32 value)
{
    return bytes.size() >= at + 4 && quint32(quint8(bytes[at])) == (value & 0xFF) &&
           quint32(quint8(bytes[at + 1])) == ((value >> 8) & 0xFF) &&
           quint32(quint8(bytes[at + 2])) == ((value >> 16) & 0xFF) && quint32(quint8(bytes[at + 3])) == (value >> 24);
}

} // namespace

// The file's raw bytes kept together with the header readMetafile parsed from them, so read and
// option use the same parse without touching the device again.
struct MetafileImageHandler::Picture {
    std::vector<std::uint8_t> bytes;
    MetafileHeader header;
};

QByteArray MetafileImageHandler::formatOf(QIODevice* device)
{
    // A null or unreadable device has no format; the empty result makes canRead and capabilities
    // refuse it.
    if (!device || !device->isReadable())
        return {};
    // peek does not consume, so the handler later reads the device from this same position; a
    // device shorter than 44 bytes yields fewer bytes, which each test below allows for.
    const QByteArray start = device->peek(44);
    // EMF wins when offset 0 holds 1 and offset 40 holds emfSignature; only otherwise is WMF
    // considered.
    if (isLittle32(start, 0, 1) && isLittle32(start, 40, emfSignature))
        return "emf";
    const auto* first = reinterpret_cast<const std::uint8_t*>(start.constData());
    // A leading placeableKey is taken as WMF at once; without it, looksLikePlainWmf judges the
    // peeked bytes, however few there are.
    if (isLittle32(start, 0, placeableKey) || looksLikePlainWmf({first, std::size_t(start.size())}))
        return "wmf";
    return {};
}

bool MetafileImageHandler::canRead() const
{
    const QByteArray format = formatOf(device());
    if (format.isEmpty())
        return false;
    // canRead is const but setFormat is not; recording the detected format lets the reader see
    // "emf" or "wmf" from this query.
    const_cast<MetafileImageHandler*>(this)->setFormat(format);
    return true;
}

const MetafileImageHandler::Picture* MetafileImageHandler::picture() const
{
    // After the first call, success or failure, the cached result is returned and the device is
    // not read again; an early return below leaves m_picture empty, so later calls also give
    // nullptr.
    if (m_read)
        return m_picture.get();
    // Set before any reading, so an early return or a throw still counts as the one attempt.
    m_read = true;
    try {
        QIODevice* in = device();
        if (!in || !in->isReadable())
            return nullptr;
        auto picture = std::make_shared<Picture>();
        // A device that knows its size is refused at once when too long; any other is read in
        // pieces up to the limit.
        if (!in->isSequential() && in->size() - in->pos() > maxFileBytes)
            return nullptr;
        for (;;) {
            // Reads 1 << 20 bytes (1 MiB) at a time; an empty piece ends the loop, whether at end
            // of data or on a read error.
            const QByteArray piece = in->read(1 << 20);
            if (piece.isEmpty())
                break;
            // Checked before appending, so the buffer never grows past maxFileBytes; a sequential
            // stream is refused as soon as the next piece would take its total over the limit.
            if (qint64(picture->bytes.size()) + piece.size() > maxFileBytes)
                return nullptr;
            picture->bytes.insert(picture->bytes.end(), piece.begin(), piece.end());
        }
        // If parsing throws, m_picture is never assigned, and the catch leaves it empty.
        picture->header = readMetafile(picture->bytes, MetafileRules::Viewer);
        m_picture = std::move(picture);
    } catch (...) {
        m_picture.reset();
    }
    return m_picture.get();
}

bool MetafileImageHandler::read(QImage* image)
{
    try {
        const Picture* picture = this->picture();
        if (!picture || !image)
            return false;
        // qobject_cast of a null instance yields null, so a process with no application object at
        // all refuses such a picture too.
        if (metafileDrawsText(picture->bytes, picture->header) &&
            !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        // A scaled size is used only when it is valid and non-empty, so QSize(0, 10) or a
        // default-constructed QSize falls back to the header's width and height.
        const QSize size = m_scaledSize.isValid() && !m_scaledSize.isEmpty()
                               ? m_scaledSize
                               : QSize(picture->header.width, picture->header.height);
        *image = renderMetafile(picture->bytes, size, {MetafileRules::Viewer});
        // A null image from the renderer is reported as failure.
        return !image->isNull();
    } catch (...) {
        return false;
    }
}

QVariant MetafileImageHandler::option(ImageOption option) const
{
    try {
        switch (option) {
        case Size:
            // Asking for Size reads the whole device if it has not been read yet, so a reader can
            // learn the size before calling read; an unreadable picture gives an empty QVariant.
            if (const Picture* picture = this->picture())
                return QSize(picture->header.width, picture->header.height);
            return {};
        case ScaledSize:
            return m_scaledSize;
        case ImageFormat:
            return QImage::Format_ARGB32_Premultiplied;
        default:
            return {};
        }
    } catch (...) {
        return {};
    }
}

void MetafileImageHandler::setOption(ImageOption option, const QVariant& value)
{
    // Any size is stored as given; read decides whether it is usable.
    if (option == ScaledSize)
        m_scaledSize = value.toSize();
}

bool MetafileImageHandler::supportsOption(ImageOption option) const
{
    // Exactly the three options that option answers with a value.
    return option == Size || option == ScaledSize || option == ImageFormat;
}

QImageIOPlugin::Capabilities MetafileImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    // A format named by the caller is accepted without looking at the device; any other named
    // format is refused, and only an unnamed one is detected from content.
    if (format == "emf" || format == "wmf")
        return CanRead;
    if (!format.isEmpty())
        return {};
    return MetafileImageHandler::formatOf(device).isEmpty() ? Capabilities() : Capabilities(CanRead);
}

QImageIOHandler* MetafileImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    // The content decides, whatever format the file's name suggested.
    const QByteArray byContent = MetafileImageHandler::formatOf(device);
    auto* handler = new MetafileImageHandler;
    handler->setDevice(device);
    // Falls back to the caller's format when the content shows neither, so the handler still has a
    // format; canRead will then refuse such a device.
    handler->setFormat(byContent.isEmpty() ? format : byContent);
    return handler;
}
