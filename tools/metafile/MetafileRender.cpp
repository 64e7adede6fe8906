// Draws metafiles over purple into PNG files, at their own size or scaled down to fit
// --max-side. Usage: metafile-render [--max-side N] [--emfplus] OUTPUT-DIR FILE...
// --emfplus draws the EMF+ records of files that also hold GDI drawing, to compare the two.
// Prints one line per file: name, size, milliseconds, or the message it was refused with.
#include "platform/base/Exceptions.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    int maxSide = 2000;
    EmfPlusChoice choice = EmfPlusChoice::Auto;
    for (bool options = true; options;) {
        options = false;
        if (args.size() >= 2 && args[0] == "--max-side") {
            maxSide = args[1].toInt();
            args.remove(0, 2);
            options = true;
        } else if (!args.isEmpty() && args[0] == "--emfplus") {
            choice = EmfPlusChoice::Prefer;
            args.removeFirst();
            options = true;
        }
    }
    if (args.size() < 2 || maxSide <= 0) {
        std::fprintf(stderr, "usage: metafile-render [--max-side N] [--emfplus] OUTPUT-DIR FILE...\n");
        return 2;
    }
    const QDir out(args.takeFirst());
    int status = 0;
    for (const QString& path : args) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const QString name = QFileInfo(path).fileName();
        try {
            const MetafileHeader header = readMetafileHeader(data);
            const double scale = std::min(1.0, double(maxSide) / std::max({header.width, header.height, 1}));
            const QSize size(std::max(1, int(header.width * scale)), std::max(1, int(header.height * scale)));
            QImage image(size, QImage::Format_RGB32);
            image.fill(QColor(128, 0, 128));
            QElapsedTimer timer;
            timer.start();
            playMetafile(data, header, image, QRect(QPoint(0, 0), size), {.choice = choice});
            const auto ms = timer.elapsed();
            image.save(out.filePath(name + ".png"));
            std::printf("%s\t%dx%d\t%s\t%lld ms\n", qPrintable(name), header.width, header.height,
                        scale < 1 ? "scaled" : "own size", static_cast<long long>(ms));
        } catch (const Exception& e) {
            std::printf("%s\trefused: %s\n", qPrintable(name), e.Message().c_str());
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
