#include "platform/forms/TScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

TScreen& theScreen()
{
    static TScreen screen(nullptr);
    return screen;
}

} // namespace

TScreen* Screen = &theScreen();

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

void TScreen::SetCursor(TCursor value)
{
    if (value == m_cursor)
        return;
    m_cursor = value;
    if (!qGuiApp)
        return;
    if (value == crDefault) {
        if (m_overriding)
            QGuiApplication::restoreOverrideCursor();
        m_overriding = false;
        return;
    }
    if (m_overriding) {
        QGuiApplication::changeOverrideCursor(toQCursor(value));
    } else {
        QGuiApplication::setOverrideCursor(toQCursor(value));
        m_overriding = true;
    }
}

int TScreen::Width() const
{
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->geometry().width() : 1024;
}

int TScreen::Height() const
{
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->geometry().height() : 768;
}

int TScreen::PixelsPerInch() const
{
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? static_cast<int>(screen->logicalDotsPerInch() + 0.5) : 96;
}
