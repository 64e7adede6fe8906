/*
 * Lets the user resize the control beside the splitter by dragging. MouseDown finds that control
 * and its size limits; for the pattern and line styles, it also snapshots the parent and shows a
 * band. MouseMove clamps the new size, then either resizes at once (rsUpdate) or moves the band.
 * MouseUp applies the size and raises OnMoved, while Escape or CancelDrag restores it. Both ends
 * of a drag call hideBand.
 */
#include "platform/controls/TSplitter.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/Frame3D.h"
#include "platform/controls/TWinControl.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner)
{
    SetBounds(0, 0, 3, 100);
    SetAlign(TAlign::alLeft);
    SetCursor(crHSplit);
}

TSplitter::~TSplitter()
{
    hideBand();
    delete m_band;
}

void TSplitter::SetBeveled(bool value)
{
    m_beveled = value;
    Invalidate();
}

bool TSplitter::horizontal() const
{
    return Align() == TAlign::alLeft || Align() == TAlign::alRight;
}

int TSplitter::sizeOf(const TControl* c) const
{
    return horizontal() ? c->Width() : c->Height();
}

TControl* TSplitter::findControl() const
{
    TWinControl* parent = Parent();
    if (!parent)
        return nullptr;
    // The probe point lies one pixel outside the splitter on the side Align names: for alLeft it
    // is (Left - 1, Top); for alRight it is just past the right edge.
    TPoint p{Left(), Top()};
    switch (Align()) {
    case TAlign::alLeft: p.X -= 1; break;
    case TAlign::alRight: p.X += Width(); break;
    case TAlign::alTop: p.Y -= 1; break;
    case TAlign::alBottom: p.Y += Height(); break;
    default: return nullptr;
    }
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || !c->Visible())
            continue;
        // The first visible control, in the parent's order, that contains the point is taken.
        if (p.X >= c->Left() && p.X < c->Left() + c->Width() && p.Y >= c->Top() && p.Y < c->Top() + c->Height())
            return c;
    }
    return nullptr;
}

void TSplitter::MouseDown(TMouseButton Button, int X, int Y)
{
    if (Button != TMouseButton::mbLeft || Dragging())
        return;
    TControl* control = findControl();
    if (!control)
        return;
    TWinControl* parent = Parent();
    // The other panes keep at least MinSize: the client area less every control aligned to
    // either side, this splitter included, gives what the resized control may take beyond
    // its present size.
    const TRect area = parent->AlignRect();
    int taken = 0;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        const TControl* c = parent->Controls(i);
        if (!c->Visible())
            continue;
        if (horizontal() && (c->Align() == TAlign::alLeft || c->Align() == TAlign::alRight))
            taken += c->Width();
        else if (!horizontal() && (c->Align() == TAlign::alTop || c->Align() == TAlign::alBottom))
            taken += c->Height();
    }
    const int clientSize = horizontal() ? area.Width() : area.Height();
    m_control = control;
    m_startSize = sizeOf(control);
    m_newSize = m_startSize;
    m_minLimit = m_minSize;
    // Client width 400, MinSize 30, side-aligned widths 100 (the resized control) + 3 (this
    // splitter) + 50: max = 400 - 30 - 153 + 100 = 317, leaving 30 pixels free. A negative room
    // makes max equal min, so the size cannot change.
    m_maxLimit = std::max(m_minLimit, clientSize - m_minSize - taken + m_startSize);
    // Kept in parent coordinates so that, when rsUpdate moves the splitter itself, the reference
    // point does not drift.
    m_downPos = horizontal() ? Left() + X : Top() + Y;

    if (m_resizeStyle == TResizeStyle::rsPattern || m_resizeStyle == TResizeStyle::rsLine) {
        QWidget* surface = parent->Widget();
        // Taken once, before the band shows, so the band never inverts its own pixels.
        m_snapshot = std::make_unique<QImage>(surface->grab().toImage().convertToFormat(QImage::Format_RGB32));
        if (!m_band)
            m_band = new QLabel(surface);
        m_band->setParent(surface);
        updateBand();
        m_band->show();
        m_band->raise();
    }
    if (m_widget)
        m_widget->grabKeyboard();
}

void TSplitter::MouseMove(int X, int Y)
{
    if (!Dragging())
        return;
    const int pos = horizontal() ? Left() + X : Top() + Y;
    const int delta = pos - m_downPos;
    const bool grows = Align() == TAlign::alLeft || Align() == TAlign::alTop;
    // For alRight, dragging 20 pixels right shrinks the control: a start of 150 gives 130, then
    // clamped to the limits.
    const int size = std::clamp(m_startSize + (grows ? delta : -delta), m_minLimit, m_maxLimit);
    if (size == m_newSize)
        return;
    m_newSize = size;
    if (m_resizeStyle == TResizeStyle::rsUpdate) {
        if (horizontal())
            m_control->SetWidth(size);
        else
            m_control->SetHeight(size);
    } else {
        updateBand();
    }
}

void TSplitter::MouseUp(TMouseButton Button, int X, int Y)
{
    if (Button != TMouseButton::mbLeft || !Dragging())
        return;
    TControl* control = m_control;
    // Saved, and the drag ended, before resizing, so code run by the resize or OnMoved finds
    // m_control cleared.
    const int size = m_newSize;
    hideBand();
    m_control = nullptr;
    if (horizontal())
        control->SetWidth(size);
    else
        control->SetHeight(size);
    if (OnMoved)
        OnMoved(this);
}

void TSplitter::KeyDown(int& Key)
{
    if (Key == Qt::Key_Escape && Dragging()) {
        CancelDrag();
        Key = 0;
    }
}

void TSplitter::CancelDrag()
{
    if (!Dragging())
        return;
    // Only rsUpdate has already resized the control; the other styles only moved the band, which
    // hideBand removes.
    if (m_resizeStyle == TResizeStyle::rsUpdate) {
        if (horizontal())
            m_control->SetWidth(m_startSize);
        else
            m_control->SetHeight(m_startSize);
    }
    hideBand();
    m_control = nullptr;
}

void TSplitter::hideBand()
{
    if (m_band)
        m_band->hide();
    m_snapshot.reset();
    if (m_widget)
        m_widget->releaseKeyboard();
}

TRect TSplitter::BandRect() const
{
    if (!m_control)
        return BoundsRect();
    const TControl* c = m_control;
    switch (Align()) {
    case TAlign::alLeft: {
        // The band sits where the splitter will be after the resize: a control at 0 with a new
        // size of 120 puts it at x = 120.
        const int x = c->Left() + m_newSize;
        return Rect(x, Top(), x + Width(), Top() + Height());
    }
    case TAlign::alRight: {
        // The control's right edge stays put and the band lies just left of its new left edge:
        // control 200..400, new size 150, width 3 gives x = 247.
        const int x = c->Left() + c->Width() - m_newSize - Width();
        return Rect(x, Top(), x + Width(), Top() + Height());
    }
    case TAlign::alTop: {
        const int y = c->Top() + m_newSize;
        return Rect(Left(), y, Left() + Width(), y + Height());
    }
    case TAlign::alBottom: {
        const int y = c->Top() + c->Height() - m_newSize - Height();
        return Rect(Left(), y, Left() + Width(), y + Height());
    }
    default: return BoundsRect();
    }
}

void TSplitter::updateBand()
{
    if (!m_band || !m_snapshot || !Parent())
        return;
    const TPoint origin = Parent()->ClientOrigin();
    TRect r = BandRect();
    r.Left += origin.X;
    r.Right += origin.X;
    r.Top += origin.Y;
    r.Bottom += origin.Y;
    // What lies under the band, inverted wherever the dot pattern is set: every other pixel,
    // offset by one on alternate rows; a line style inverts every pixel.
    QImage band(std::max(1, r.Width()), std::max(1, r.Height()), QImage::Format_RGB32);
    band.fill(Qt::black);
    const bool dotted = m_resizeStyle == TResizeStyle::rsPattern;
    for (int y = 0; y < band.height(); ++y) {
        const int sy = r.Top + y;
        auto* out = reinterpret_cast<QRgb*>(band.scanLine(y));
        for (int x = 0; x < band.width(); ++x) {
            const int sx = r.Left + x;
            QRgb under = qRgb(0, 0, 0);
            // Pixels outside the snapshot count as black, so they show white where inverted.
            if (sx >= 0 && sy >= 0 && sx < m_snapshot->width() && sy < m_snapshot->height())
                under = m_snapshot->pixel(sx, sy);
            // Testing (sx + sy) makes a checkerboard tied to absolute positions, so the pattern
            // does not crawl as the band moves.
            const bool inverted = !dotted || ((sx + sy) & 1) == 0;
            out[x] = inverted ? qRgb(255 - qRed(under), 255 - qGreen(under), 255 - qBlue(under)) : under;
        }
    }
    m_band->setPixmap(QPixmap::fromImage(band));
    m_band->setGeometry(r.Left, r.Top, band.width(), band.height());
}

void TSplitter::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    if (!m_beveled)
        return;
    TRect r = ClientRect();
    frame3D(painter, r, clBtnHighlight, clBtnShadow, 1);
}
