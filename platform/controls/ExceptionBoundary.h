#pragma once

#include <exception>
#include <functional>

// The one place where exceptions from event handlers stop. Every dispatch into user code (clicks,
// OnChange, OnShow, painting) goes through guarded(); nothing thrown there reaches Qt's event loop.
//
// The handler is filled in by the application object at start-up; until then an exception is
// written to standard error.
using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs handler and returns the previous one. An empty handler restores the default.
ExceptionHandler setExceptionHandler(ExceptionHandler handler);

// Runs fn; an exception that leaves it goes to the handler at once. Returns true when fn finished.
bool guarded(const std::function<void()>& fn) noexcept;

// As guarded(), but a failure is handed to the handler only after the current event has been
// dispatched. For painting, where a modal error box must not open inside a paint event.
bool guardedDeferred(const std::function<void()>& fn) noexcept;

// Hands an exception to the handler now; the handler's own failures are swallowed.
void reportException(std::exception_ptr error) noexcept;
