/*
 * Keeps a windowed control's list of child controls and uses it for focus, tab order and layout.
 * Children join and leave through InsertControl and RemoveControl and are deleted back to front
 * when the control goes. AlignControls shares the align rectangle among visible aligned children,
 * then recurses into windowed children; SetBounds, ScaleBy, EnableAlign and RemoveControl start
 * it, and DisableAlign on this control or any ancestor holds it back.
 */
#include "platform/controls/TWinControl.h"

#include <QWidget>

#include <algorithm>

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    DestroyControls();
}

void TWinControl::DestroyControls()
{
    // Taking the back each time relies on each deletion removing that child from the list; the
    // loop ends only when the list is empty.
    while (!m_controls.empty()) {
        TControl* last = m_controls.back();
        delete last; // leaves m_controls and its owner by itself
    }
}

void TWinControl::InsertControl(TControl* control)
{
    m_controls.push_back(control);
    // Only a windowed child without a tab order yet gets one: the count of windowed children
    // already here, so the third one gets 2.
    if (auto* win = dynamic_cast<TWinControl*>(control); win && win->m_tabOrder < 0) {
        int count = 0;
        for (auto* c : m_controls)
            if (c != control && dynamic_cast<TWinControl*>(c))
                ++count;
        win->m_tabOrder = count;
    }
}

void TWinControl::RemoveControl(TControl* control)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), control);
    // A control not in the list is ignored.
    if (it == m_controls.end())
        return;
    m_controls.erase(it);
    control->m_parent = nullptr;
    // Only an aligned child leaves a gap to close, and no realignment runs while this control is
    // being destroyed.
    if (control->Align() != TAlign::alNone && !Destroying())
        AlignControls();
}

void TWinControl::SetTabStop(bool value)
{
    m_tabStop = value;
    if (m_widget)
        m_widget->setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus);
}

void TWinControl::SetTabOrder(int value)
{
    m_tabOrder = value < 0 ? 0 : value;
}

bool TWinControl::CanFocus() const
{
    // A hidden or disabled ancestor anywhere up the chain blocks the focus.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() const
{
    return m_widget && m_widget->hasFocus();
}

void TWinControl::SetFocus()
{
    if (!m_widget)
        return;
    // The window is activated only if already shown; the widget gets the focus either way.
    if (auto* window = m_widget->window(); window && window->isVisible())
        window->activateWindow();
    m_widget->setFocus(Qt::OtherFocusReason);
}

TWinControl* TWinControl::FindFirstTabStop()
{
    std::vector<TWinControl*> children;
    for (auto* c : m_controls)
        if (auto* win = dynamic_cast<TWinControl*>(c))
            children.push_back(win);
    // The stable sort keeps insertion order among equal tab orders.
    std::stable_sort(children.begin(), children.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (auto* child : children) {
        if (!child->Visible() || !child->Enabled())
            continue;
        if (child->TabStop())
            return child;
        // A child that takes no focus itself is searched depth first before its later siblings;
        // hidden or disabled children are skipped with everything inside them.
        if (auto* inner = child->FindFirstTabStop())
            return inner;
    }
    return nullptr;
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const bool resized = AWidth != Width() || AHeight != Height();
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // A move alone leaves the children where they are; only a size change realigns.
    if (resized)
        AlignControls();
}

void TWinControl::ScaleBy(int M, int D)
{
    // Held so the scaled children are not aligned one by one; the EnableAlign below aligns the
    // tree once.
    DisableAlign();
    TControl::ScaleBy(M, D);
    for (auto* c : m_controls)
        c->ScaleBy(M, D);
    EnableAlign();
}

void TWinControl::EnableAlign()
{
    // Extra calls at zero are ignored rather than going negative.
    if (m_alignDisabled > 0 && --m_alignDisabled == 0)
        AlignControls();
}

TRect TWinControl::AlignRect() const
{
    TRect rect = ClientRect();
    AdjustClientRect(rect);
    return rect;
}

void TWinControl::AlignControls()
{
    // Alignment held on this control or any ancestor marks the pass pending and returns.
    for (const TWinControl* w = this; w; w = w->Parent())
        if (w->m_alignDisabled > 0) {
            m_alignPending = true;
            return;
        }
    // A pass already running on this control is not restarted.
    if (m_aligning)
        return;
    m_aligning = true;
    m_alignPending = false;

    TRect rest = AlignRect();
    auto placeGroup = [&](TAlign align) {
        std::vector<TControl*> group;
        for (auto* c : m_controls)
            if (c->Align() == align && c->Visible())
                group.push_back(c);
        // Within one alignment, controls keep the order of their positions.
        auto key = [align](const TControl* c) {
            switch (align) {
            case TAlign::alTop: return c->Top();
            // Bottom and right groups sort by the negated far edge, so the control nearest that
            // edge is placed first.
            case TAlign::alBottom: return -(c->Top() + c->Height());
            case TAlign::alLeft: return c->Left();
            case TAlign::alRight: return -(c->Left() + c->Width());
            default: return 0;
            }
        };
        std::stable_sort(group.begin(), group.end(),
                         [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
        for (auto* c : group) {
            // Clamped so a rectangle used up by earlier groups gives zero sizes, not negative
            // ones.
            const int w = std::max(0, rest.Width());
            const int h = std::max(0, rest.Height());
            switch (align) {
            case TAlign::alTop:
                c->SetBoundsQuietly(rest.Left, rest.Top, w, c->Height());
                rest.Top += c->Height();
                break;
            case TAlign::alBottom:
                c->SetBoundsQuietly(rest.Left, rest.Bottom - c->Height(), w, c->Height());
                rest.Bottom -= c->Height();
                break;
            case TAlign::alLeft:
                c->SetBoundsQuietly(rest.Left, rest.Top, c->Width(), h);
                rest.Left += c->Width();
                break;
            case TAlign::alRight:
                c->SetBoundsQuietly(rest.Right - c->Width(), rest.Top, c->Width(), h);
                rest.Right -= c->Width();
                break;
            case TAlign::alClient:
                c->SetBoundsQuietly(rest.Left, rest.Top, w, h);
                break;
            case TAlign::alNone: break;
            }
        }
    };
    // Top and bottom go first and take the full width; left and right then fit between them. In a
    // 200x100 area at (0,0), a top child 20 high leaves Top at 20, a left child 50 wide gets
    // (0,20) 50x80, and a client child gets (50,20) 150x80.
    placeGroup(TAlign::alTop);
    placeGroup(TAlign::alBottom);
    placeGroup(TAlign::alLeft);
    placeGroup(TAlign::alRight);
    placeGroup(TAlign::alClient);
    // Children share out their own areas again, whether or not this pass moved them.
    for (auto* c : m_controls)
        if (auto* win = dynamic_cast<TWinControl*>(c))
            win->AlignControls();
    m_aligning = false;
}

void TWinControl::FontChanged()
{
    // Children hear of the change before this control's own handling runs.
    for (auto* c : m_controls)
        c->ParentFontChanged();
    TControl::FontChanged();
}

void TWinControl::ColorChanged()
{
    for (auto* c : m_controls)
        c->ParentColorChanged();
    TControl::ColorChanged();
}

void TWinControl::UpdateWidgetVisibility()
{
    TControl::UpdateWidgetVisibility();
}
