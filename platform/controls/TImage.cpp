/*
 * Shows a TPicture, placed by DestRect and painted over the control's colour unless Transparent is
 * set. The picture's OnChange calls pictureChanged, which clears the paint failure, gives a bitmap
 * the control's transparency, applies AutoSize and repaints. The destructor clears that handler so
 * the picture cannot call back into the control while it is destroyed.
 */
#include "platform/controls/TImage.h"

#include "platform/base/ReentryGuard.h"
#include "platform/controls/ControlWidget.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TPicture.h"

#include <QPainter>

TImage::TImage(TComponent* AOwner) : TControl(AOwner), m_picture(std::make_unique<TPicture>())
{
    SetBounds(0, 0, 105, 105);
    m_picture->OnChange = [this](TObject*) { pictureChanged(); };
}

TImage::~TImage()
{
    m_picture->OnChange = nullptr;
}

void TImage::SetPicture(TPicture* value)
{
    m_picture->Assign(value);
}

void TImage::SetCenter(bool value)
{
    m_center = value;
    Invalidate();
}

void TImage::SetStretch(bool value)
{
    m_stretch = value;
    Invalidate();
}

void TImage::SetAutoSize(bool value)
{
    m_autoSize = value;
    if (value && m_picture->Width() > 0 && m_picture->Height() > 0)
        SetBounds(Left(), Top(), m_picture->Width(), m_picture->Height());
}

void TImage::SetTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    pictureChanged();
}

void TImage::pictureChanged()
{
    // If setting the bitmap's transparency or the bounds below fires the picture's OnChange again,
    // the nested call returns here at once.
    const ReentryGuard guard(m_inPictureChange);
    if (!guard.entered())
        return;

    // A changed picture gets a fresh attempt at painting.
    m_paintFailed = false;
    // Icons and metafiles keep their own transparency; only a bitmap follows the control.
    if (auto* bitmap = dynamic_cast<TBitmap*>(m_picture->Graphic()); bitmap && bitmap->Transparent() != m_transparent)
        bitmap->SetTransparent(m_transparent);
    if (m_autoSize && m_picture->Width() > 0 && m_picture->Height() > 0)
        SetBounds(Left(), Top(), m_picture->Width(), m_picture->Height());
    Invalidate();
}

TRect TImage::DestRect() const
{
    const int cw = Width();
    const int ch = Height();
    int w = m_picture->Width();
    int h = m_picture->Height();
    // Stretch takes precedence over Center.
    if (m_stretch)
        return Rect(0, 0, cw, ch);
    if (m_center) {
        // With a 105-pixel control and a 120-pixel picture, x = -15 / 2 = -7, so 7 pixels are cut
        // on the left and 8 on the right.
        const int x = (cw - w) / 2;
        const int y = (ch - h) / 2;
        return Rect(x, y, x + w, y + h);
    }
    return Rect(0, 0, w, h);
}

void TImage::Paint(QPainter& painter)
{
    if (!m_transparent)
        painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    TGraphic* graphic = m_picture->Graphic();
    if (!graphic || graphic->Empty() || m_paintFailed)
        return;
    try {
        TCanvas canvas(&painter, ClientRect());
        const TRect dest = DestRect();
        if (m_stretch)
            canvas.StretchDraw(dest, graphic);
        else
            canvas.Draw(dest.Left, dest.Top, graphic);
    } catch (...) {
        // Marked before rethrowing so later paints show only the background instead of failing
        // again.
        m_paintFailed = true;
        throw;
    }
}
