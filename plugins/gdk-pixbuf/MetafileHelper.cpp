// pallorin-metafile-helper: draws one metafile for the gdk-pixbuf loader, in a process of its
// own so that no Qt application object and no failure of ours ever lands in the host program.
// The conversation is described in HelperProtocol.h; every failure is reported as a message,
// and the process ends after one picture.

#include "plugins/gdk-pixbuf/HelperProtocol.h"

#include "platform/base/Exceptions.h"
#include "platform/base/ShortLivedProcess.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The most bytes a metafile may have, as for any file the program loads.
constexpr std::uint64_t maxFileBytes = std::uint64_t(1) << 30;

// Raised when the loader has gone or sent something else than the conversation says; nothing
// can be reported then.
struct ConversationEnded {};

void readExactly(void* buffer, std::size_t count)
{
    auto* at = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::read(STDIN_FILENO, at, count);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            throw ConversationEnded{};
        }
        at += got;
        count -= std::size_t(got);
    }
}

void writeExactly(const void* buffer, std::size_t count)
{
    const auto* at = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, at, count);
        if (put <= 0) {
            if (put < 0 && errno == EINTR)
                continue;
            throw ConversationEnded{};
        }
        at += put;
        count -= std::size_t(put);
    }
}

template <typename... Values>
void writeValues(Values... values)
{
    (writeExactly(&values, sizeof values), ...);
}

void reportError(const std::string& message)
{
    const auto length = std::uint32_t(std::min<std::size_t>(message.size(), helperMaxMessage));
    writeValues(std::uint32_t(helperReplyError), length);
    writeExactly(message.data(), length);
}

int converse(int argc, char** argv, std::unique_ptr<QGuiApplication>& application)
{
    std::uint32_t magic = 0;
    std::uint64_t size = 0;
    readExactly(&magic, sizeof magic);
    if (magic != helperRequestMagic)
        return 2;
    readExactly(&size, sizeof size);
    if (size > maxFileBytes) {
        reportError("File is too large for a metafile");
        return 1;
    }
    std::vector<std::uint8_t> bytes(size);
    readExactly(bytes.data(), bytes.size());

    // The process ends after this one picture, so its pixels may take whole 2 MB pages.
    const MetafileOptions options{.rules = MetafileRules::Viewer, .memory = PixelMemory::HugePages};
    const MetafileHeader header = readMetafile(bytes, options.rules);
    writeValues(std::uint32_t(helperReplySize), std::int32_t(header.width), std::int32_t(header.height));

    std::int32_t width = 0, height = 0;
    readExactly(&width, sizeof width);
    readExactly(&height, sizeof height);
    if (width == 0 && height == 0)
        return 0;

    // Text is laid out with the fonts Qt finds through its platform, and starting that costs
    // more than drawing a small picture: only pictures with text pay for it.
    if (metafileDrawsText(bytes, header)) {
        static int qtArgc = 1;
        application = startDrawingApplication(qtArgc, argv);
    }
    const QImage picture = renderMetafile(bytes, QSize(width, height), options);
    writeValues(std::uint32_t(helperReplyPixels), std::int32_t(picture.width()), std::int32_t(picture.height()));
    // Converted a few rows at a time, in memory each piece reuses from the one before, rather
    // than in a copy of the whole picture, whose fresh memory cost more than drawing it.
    constexpr int piecePixels = 1 << 14;
    const int pieceRows = std::max(1, piecePixels / picture.width());
    const std::size_t rowBytes = std::size_t(picture.width()) * 4;
    for (int top = 0; top < picture.height(); top += pieceRows) {
        const int rows = std::min(pieceRows, picture.height() - top);
        const QImage piece = QImage(picture.constScanLine(top), picture.width(), rows, picture.bytesPerLine(),
                                    picture.format())
                                 .convertToFormat(QImage::Format_RGBA8888);
        // No message can follow the start of the pixels: the loader sees them end early.
        if (piece.isNull())
            throw ConversationEnded{};
        if (std::size_t(piece.bytesPerLine()) == rowBytes) {
            writeExactly(piece.constBits(), rowBytes * std::size_t(rows));
            continue;
        }
        for (int y = 0; y < rows; ++y)
            writeExactly(piece.constScanLine(y), rowBytes);
    }
    return 0;
}

int converseAndReport(int argc, char** argv, std::unique_ptr<QGuiApplication>& application)
{
    try {
        return converse(argc, argv, application);
    } catch (const ConversationEnded&) {
        return 2;
    } catch (const Exception& error) {
        try {
            reportError(error.Message());
        } catch (const ConversationEnded&) {
        }
        return 1;
    } catch (const std::bad_alloc&) {
        try {
            reportError("Out of memory");
        } catch (const ConversationEnded&) {
        }
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    short_lived_process::preferLargePages();
    // Qt's warnings would go to the host program's standard error; failures go to the loader.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Held here and never taken down: the process ends without Qt's teardown.
    std::unique_ptr<QGuiApplication> application;
    short_lived_process::end(converseAndReport(argc, argv, application));
}
