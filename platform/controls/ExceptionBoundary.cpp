/*
 * Routes exceptions caught at event boundaries to one replaceable handler, and writes them to
 * standard error when no handler is installed. guarded() reports at once; guardedDeferred() posts
 * the report to the application's event queue when a Qt application exists.
 */
#include "platform/controls/ExceptionBoundary.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

namespace {

ExceptionHandler& currentHandler()
{
    // A function-local static exists from its first use, so reporting works even during start-up.
    static ExceptionHandler handler;
    return handler;
}

void writeToStandardError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception\n");
    }
}

} // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler)
{
    ExceptionHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void reportException(std::exception_ptr error) noexcept
{
    // If the handler itself throws, that second exception, not error, is what gets written to
    // standard error.
    try {
        if (currentHandler())
            currentHandler()(error);
        else
            writeToStandardError(error);
    } catch (...) {
        // The error box itself failed; the first error still must not escape.
        writeToStandardError(std::current_exception());
    }
}

bool guarded(const std::function<void()>& fn) noexcept
{
    try {
        fn();
        return true;
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

bool guardedDeferred(const std::function<void()>& fn) noexcept
{
    try {
        fn();
        return true;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (auto* app = QCoreApplication::instance()) {
            try {
                // The lambda holds its own copy of the exception_ptr, which keeps the exception
                // alive until the queued report runs.
                QMetaObject::invokeMethod(app, [error] { reportException(error); }, Qt::QueuedConnection);
                return false;
            } catch (...) {
            }
        }
        // Without an application, or if queuing failed, the error is reported immediately.
        reportException(error);
        return false;
    }
}
