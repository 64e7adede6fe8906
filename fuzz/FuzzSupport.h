#pragma once

// What the fuzz targets above the formats library share. Everything an input is drawn into is
// small and made once, and every drawing runs on one thread of Qt's global pool, so an input
// costs the reading and drawing of its own records and little else.
#include "platform/base/Exceptions.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TIcon.h"
#include "platform/graphics/TMetafile.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace fuzzing {

// The side of the canvas every picture is drawn into. Large enough for a metafile's mapping,
// clipping and raster operations to act on distinct pixels, small enough that clearing and
// filling it cost next to nothing.
inline constexpr int canvasSide = 64;

// Metafiles play on a thread of Qt's global pool; handed over from any other thread, the task
// object Qt makes for them is freed after the caller has been released, so libFuzzer would see
// more allocations than frees in many inputs and run each of them again under a full leak
// check. Running the whole input on the one pool thread, through a task object made once,
// keeps every allocation of an input inside it.
class PoolThread : public QRunnable {
public:
    PoolThread() { setAutoDelete(false); }

    template <typename Work>
    void perform(Work& work)
    {
        m_work = [](void* context) { (*static_cast<Work*>(context))(); };
        m_context = &work;
        QThreadPool::globalInstance()->start(this);
        m_done.acquire();
    }

    void run() override
    {
        // Only the class library's exceptions are expected; anything else escapes the pool
        // thread, which ends the process as a crash.
        try {
            m_work(m_context);
        } catch (const Exception&) {
        }
        m_done.release();
    }

private:
    void (*m_work)(void*) = nullptr;
    void* m_context = nullptr;
    QSemaphore m_done;
};

inline PoolThread& poolThread()
{
    static PoolThread thread;
    return thread;
}

// Runs work on the pool thread and waits for it. An Exception thrown by work ends it quietly.
template <typename Work>
void onPoolThread(Work&& work)
{
    poolThread().perform(work);
}

inline TBitmap& canvasBitmap()
{
    static TBitmap* bitmap = [] {
        auto* made = new TBitmap;
        made->SetWidth(canvasSide);
        made->SetHeight(canvasSide);
        return made;
    }();
    return *bitmap;
}

// The canvas, cleared to purple as Copy clears the bitmaps it draws into.
inline TCanvas* clearedCanvas()
{
    TCanvas* canvas = canvasBitmap().Canvas();
    canvas->Brush()->SetColor(clPurple);
    canvas->FillRect(Rect(0, 0, canvasSide, canvasSide));
    return canvas;
}

// A rectangle at the origin with the picture's proportions, its longer side at most `side`:
// the picture is scaled down to it, never cut, so every record's coordinates still pass through
// the whole mapping.
inline TRect fittedRect(int width, int height, int side = canvasSide)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int longer = std::max(width, height);
    if (longer > side) {
        width = std::max(1, int(std::int64_t(width) * side / longer));
        height = std::max(1, int(std::int64_t(height) * side / longer));
    }
    return Rect(0, 0, width, height);
}

// A GUI application without a display, for the font database and the image readers; the pool
// keeps one thread for good so that its font caches survive from one input to the next.
inline void startApplication(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // The font database is scanned once here rather than inside the first input with text.
    (void)QFontDatabase::families();
    onPoolThread([] { clearedCanvas(); });
}

// Loads the bytes as a metafile and draws it over purple, stretched into the canvas, the way
// Copy draws a picture.
inline void loadAndDrawMetafile(std::span<const std::uint8_t> bytes)
{
    onPoolThread([&] {
        TMetafile metafile;
        metafile.LoadFromBytes(bytes);
        clearedCanvas()->StretchDraw(fittedRect(metafile.Width(), metafile.Height()), &metafile);
    });
}

// Loads the bytes as an icon and draws it on the calling thread, over whatever the canvas holds:
// the first drawing decodes the chosen image, a second takes the decoded image kept by the first.
inline void loadAndDrawIcon(std::span<const std::uint8_t> bytes, int drawings)
{
    try {
        TIcon icon;
        icon.LoadFromBytes(bytes);
        TCanvas* canvas = canvasBitmap().Canvas();
        for (int i = 0; i < drawings; ++i)
            canvas->Draw(i, i, &icon);
    } catch (const Exception&) {
    }
}

} // namespace fuzzing
