#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

#include <memory>

// Reads enhanced and Windows metafiles for QImageReader, in the host's process, with the rules
// image viewers follow. A picture is played at the ScaledSize asked for, or its natural Size.
// Pictures that draw text need a QGuiApplication (Qt lays text out with its platform's fonts);
// in a program without one, such a picture fails to read, as a picture missing its words could
// pass for the whole. Nothing thrown inside leaves these functions.
class MetafileImageHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // The format the first bytes show ("emf" or "wmf"), or an empty one; the device is only
    // peeked at.
    static QByteArray formatOf(QIODevice* device);

private:
    struct Picture;
    // Reads the device whole the first time it is needed; nothing when it holds no picture.
    const Picture* picture() const;

    mutable std::shared_ptr<const Picture> m_picture;
    mutable bool m_read = false;
    QSize m_scaledSize;
};

class MetafileImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "metafile.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
