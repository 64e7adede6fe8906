#include "platform/metafile/MetafilePlayback.h"

#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/GdiDevice.h"
#include "platform/metafile/WmfPlayer.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace {

// Qt's raster engine hands every large batch of spans to the threads of its global pool in
// slices and waits for them, unless it already runs on one of those threads. A metafile is
// thousands of fills, most of them small or limited by memory bandwidth, and on a machine with
// few cores the hand-offs cost more than they save: a third of the time of a large page. The
// records therefore play on one pool thread, which draws every span itself, while the caller
// waits; a failure there is raised again in the caller.
template <typename Work>
void runOnPoolThread(Work&& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        work();
        return;
    }
    std::exception_ptr failure;
    QSemaphore done;
    pool->start([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void playMetafile(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image,
                  const QRect& target, EmfPlusChoice choice)
{
    if (image.isNull() || target.isEmpty())
        return;
    runOnPoolThread([&] {
        GdiDevice device(image);
        if (header.kind == MetafileKind::Enhanced) {
            const auto records = data.first(std::min(header.size, data.size()));
            EmfPlayer player(device);
            player.play(records, target, chooseEmfDrawing(records, choice == EmfPlusChoice::Prefer));
        } else {
            WmfPlayer player(device);
            player.play(data, target);
        }
    });
}
