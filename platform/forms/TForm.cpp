#include "platform/forms/TForm.h"

#include "platform/base/ReentryGuard.h"
#include "platform/controls/ControlWidget.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/forms/TApplication.h"
#include "platform/forms/TScreen.h"

#include <QFontMetrics>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// How long after showing the window manager has usually put its frame round the window.
constexpr int frameSettleDelay = 200;

} // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner)
{
    TControl::SetVisible(false);
    m_widget->setWindowFlag(Qt::Window, true);
    m_widget->setAttribute(Qt::WA_QuitOnClose, false);
    m_widget->setFont(Font()->toQFont());
    m_widget->setAutoFillBackground(true);
    ColorChanged();
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm()
{
    // Controls first, the last inserted first; then the other components, newest first.
    DestroyControls();
    DestroyComponents();
}

TRect TForm::FrameExtents() const
{
    return m_frame;
}

TRect TForm::ClientRect() const
{
    const int w = Width() - m_frame.Left - m_frame.Right;
    const int h = Height() - m_frame.Top - m_frame.Bottom;
    return Rect(0, 0, std::max(0, w), std::max(0, h));
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TForm::SetClientWidth(int value)
{
    SetBounds(Left(), Top(), value + m_frame.Left + m_frame.Right, Height());
}

void TForm::SetClientHeight(int value)
{
    SetBounds(Left(), Top(), Width(), value + m_frame.Top + m_frame.Bottom);
}

void TForm::UpdateWidgetGeometry()
{
    if (!m_widget)
        return;
    const TRect client = ClientRect();
    m_widget->move(Left(), Top());
    m_widget->resize(client.Width(), client.Height());
}

void TForm::ClientResizedByUser(int width, int height)
{
    measureFrame();
    const TRect client = ClientRect();
    if (width == client.Width() && height == client.Height())
        return;
    const QPoint pos = m_widget->pos();
    SetBoundsQuietly(pos.x(), pos.y(), width + m_frame.Left + m_frame.Right, height + m_frame.Top + m_frame.Bottom);
    AlignControls();
}

void TForm::measureFrame()
{
    if (!m_widget || !m_widget->isVisible())
        return;
    const QRect inner = m_widget->geometry();
    const QRect outer = m_widget->frameGeometry();
    if (inner == outer)
        return; // no frame to measure: keep the standard one
    const TRect frame = Rect(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
    if (m_frameMeasured && frame == m_frame)
        return;
    m_frame = frame;
    m_frameMeasured = true;
    // Keep the outer size; the client area takes what the real frame leaves.
    UpdateWidgetGeometry();
    AlignControls();
}

void TForm::ColorChanged()
{
    if (m_widget) {
        QPalette palette = m_widget->palette();
        palette.setColor(QPalette::Window, toQColor(Color()));
        m_widget->setPalette(palette);
    }
    TWinControl::ColorChanged();
}

void TForm::TextChanged()
{
    if (m_widget)
        m_widget->setWindowTitle(QString::fromStdString(Caption()));
}

int TForm::TextHeight() const
{
    return m_widget ? QFontMetrics(m_widget->font()).height() : 13;
}

void TForm::placeFirstTime()
{
    if (m_position != TPosition::poScreenCenter && m_position != TPosition::poDesktopCenter)
        return;
    const int left = std::max(0, (Screen->Width() - Width()) / 2);
    const int top = std::max(0, (Screen->Height() - Height()) / 2);
    SetBounds(left, top, Width(), Height());
}

void TForm::Show()
{
    if (Visible()) {
        m_widget->raise();
        m_widget->activateWindow();
        return;
    }
    if (OnShow)
        guarded([this] { OnShow(this); });
    if (!m_placed) {
        placeFirstTime();
        m_placed = true;
    }
    TControl::SetVisible(true);
    UpdateWidgetGeometry();
    AlignControls();
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
    QTimer::singleShot(frameSettleDelay, m_widget, [this] { guarded([this] { measureFrame(); }); });
}

void TForm::Hide()
{
    if (!Visible())
        return;
    if (OnHide)
        guarded([this] { OnHide(this); });
    TControl::SetVisible(false);
    m_widget->hide();
}

void TForm::SetVisible(bool value)
{
    if (value)
        Show();
    else
        Hide();
}

void TForm::Close()
{
    const ReentryGuard guard(m_closing);
    if (!guard.entered())
        return;
    doClose();
}

void TForm::doClose()
{
    // Closing is always allowed. The main form ends the program; the event loop then ends and
    // the window goes with it.
    if (Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

bool TForm::CloseRequested()
{
    const ReentryGuard guard(m_closing);
    if (!guard.entered())
        return true;
    doClose();
    // Qt hides the window once the close is accepted.
    if (Visible()) {
        if (OnHide)
            guarded([this] { OnHide(this); });
        TControl::SetVisible(false);
    }
    return true;
}
