/*
 * Implements the base visible control. It keeps its bounds, visibility, colour, font, caption and
 * hint in fields and pushes them to its own ControlWidget. Parent links run both ways: SetParent
 * inserts the control into the parent's list and reparents the widget. The parent's changes reach
 * children through ParentColorChanged and ParentFontChanged. Colour, font and ShowHint follow the
 * parent while their Parent flags hold.
 */
#include "platform/controls/TControl.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/controls/TWinControl.h"

#include <QPainter>

#include <cmath>

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    // The control owns this widget; the widget keeps only a plain pointer back.
    m_widget = new ControlWidget(this);
    m_font.OnChange = [this](TObject*) { fontChanged(); };
}

TControl::~TControl()
{
    // The control leaves its parent before its widget goes, so the parent's list never holds a
    // dead control. QPointer turns the delete into a no-op if Qt has already destroyed the widget.
    if (m_parent)
        m_parent->RemoveControl(this);
    delete m_widget.data();
}

QWidget* TControl::Widget() const
{
    return m_widget.data();
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == m_parent)
        return;
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = AParent;
    if (m_widget)
        m_widget->setParent(AParent ? AParent->Widget() : nullptr);
    if (AParent) {
        AParent->InsertControl(this);
        // If ParentFont holds, the new parent's font is copied at once.
        ParentFontChanged();
    }
    UpdateWidgetGeometry();
    UpdateWidgetVisibility();
    // The parent realigns only after this widget has its geometry and visibility.
    if (AParent)
        AParent->AlignControls();
    Invalidate();
}

void TControl::SetAlign(TAlign value)
{
    if (value == m_align)
        return;
    m_align = value;
    RequestParentAlign();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (AWidth < 0)
        AWidth = 0;
    if (AHeight < 0)
        AHeight = 0;
    if (ALeft == m_left && ATop == m_top && AWidth == m_width && AHeight == m_height)
        return;
    SetBoundsQuietly(ALeft, ATop, AWidth, AHeight);
    // An unaligned control keeps its position without a new alignment pass.
    if (m_align != TAlign::alNone)
        RequestParentAlign();
}

void TControl::SetBoundsQuietly(int ALeft, int ATop, int AWidth, int AHeight)
{
    // This is measured before the fields change, so a pure move does not call Resize.
    const bool resized = AWidth != m_width || AHeight != m_height;
    m_left = ALeft;
    m_top = ATop;
    m_width = AWidth < 0 ? 0 : AWidth;
    m_height = AHeight < 0 ? 0 : AHeight;
    UpdateWidgetGeometry();
    if (resized)
        Resize();
}

void TControl::UpdateWidgetGeometry()
{
    if (m_widget && m_parent) {
        const TPoint origin = m_parent->ClientOrigin();
        // The widget is offset by the parent's client origin: left 5 with origin (2, 3) puts it at
        // x 7.
        m_widget->setGeometry(origin.X + m_left, origin.Y + m_top, m_width, m_height);
    }
}

void TControl::RequestParentAlign()
{
    if (m_parent)
        m_parent->AlignControls();
}

void TControl::SetVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    UpdateWidgetVisibility();
    if (m_align != TAlign::alNone)
        RequestParentAlign();
}

void TControl::UpdateWidgetVisibility()
{
    if (m_widget && m_parent)
        m_widget->setVisible(m_visible);
}

void TControl::SetEnabled(bool value)
{
    if (value == m_enabled)
        return;
    m_enabled = value;
    if (m_widget)
        m_widget->setEnabled(value);
    Invalidate();
}

TColor TControl::Color() const
{
    if (m_parentColor && m_parent)
        return m_parent->Color();
    return m_color;
}

void TControl::SetColor(TColor value)
{
    m_color = value;
    m_parentColor = false;
    ColorChanged();
}

void TControl::SetParentColor(bool value)
{
    if (value == m_parentColor)
        return;
    // Before inheriting stops, the inherited colour is copied into m_color, so the control keeps
    // looking the same.
    if (!value)
        m_color = Color();
    m_parentColor = value;
    ColorChanged();
}

void TControl::ParentColorChanged()
{
    if (m_parentColor)
        ColorChanged();
}

void TControl::SetParentFont(bool value)
{
    m_parentFont = value;
    if (value)
        ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!m_parentFont || !m_parent)
        return;
    // The flag tells fontChanged that this change comes from the parent, so ParentFont is not
    // cleared by it.
    m_copyingParentFont = true;
    m_font.Assign(m_parent->Font());
    m_copyingParentFont = false;
}

void TControl::fontChanged()
{
    // Any font change not made by ParentFontChanged ends font inheritance.
    if (!m_copyingParentFont)
        m_parentFont = false;
    if (m_widget)
        m_widget->setFont(m_font.toQFont());
    FontChanged();
}

void TControl::SetCaption(const std::string& value)
{
    if (value == m_caption)
        return;
    m_caption = value;
    TextChanged();
}

bool TControl::ShowHint() const
{
    if (m_parentShowHint && m_parent)
        return m_parent->ShowHint();
    return m_showHint;
}

void TControl::SetShowHint(bool value)
{
    m_showHint = value;
    m_parentShowHint = false;
}

void TControl::SetCursor(TCursor value)
{
    m_cursor = value;
    if (!m_widget)
        return;
    // crDefault unsets the cursor, so the widget shows its parent widget's cursor.
    if (value == crDefault)
        m_widget->unsetCursor();
    else
        m_widget->setCursor(toQCursor(value));
}

void TControl::Click()
{
    if (OnClick)
        guarded([this] { OnClick(this); });
}

void TControl::Invalidate()
{
    if (m_widget)
        m_widget->update();
}

void TControl::Update()
{
    // repaint paints synchronously; a hidden widget is skipped.
    if (m_widget && m_widget->isVisible())
        m_widget->repaint();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::ScaleBy(int M, int D)
{
    if (D == 0)
        return;
    // Rounded to the nearest pixel: truncating would shrink a 3-pixel splitter to 2 at 12/13.
    auto scale = [&](int v) { return static_cast<int>(std::lround(static_cast<double>(v) * M / D)); };
    // The bounds go through SetBoundsQuietly, so the parent is not asked to realign while scaling.
    // For example, 10 at 4/3 becomes 13.
    SetBoundsQuietly(scale(m_left), scale(m_top), scale(m_width), scale(m_height));
    // A font that follows the parent is left alone; only a font of the control's own is scaled.
    if (!m_parentFont)
        m_font.SetHeight(scale(m_font.Height()));
}

void TControl::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, m_width, m_height, toQColor(Color()));
}
