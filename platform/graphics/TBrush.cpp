#include "platform/graphics/TBrush.h"

void TBrush::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TBrush*>(Source)) {
        m_color = source->m_color;
        m_style = source->m_style;
        if (OnChange)
            OnChange(this);
        return;
    }
    TPersistent::Assign(Source);
}

void TBrush::SetColor(TColor value)
{
    if (value == m_color && m_style == TBrushStyle::bsSolid)
        return;
    m_color = value;
    m_style = TBrushStyle::bsSolid;
    if (OnChange)
        OnChange(this);
}

void TBrush::SetStyle(TBrushStyle value)
{
    if (value == m_style)
        return;
    m_style = value;
    if (OnChange)
        OnChange(this);
}
