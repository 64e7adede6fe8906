#pragma once

#include <QColor>
#include <QWidget>

#include "platform/base/TColor.h"
#include "platform/graphics/QtImage.h"

class TControl;

// The Qt widget behind a TControl. It hands every event to its control's virtual handlers,
// each inside the exception boundary, and shows the control's hint as a tool tip.
class ControlWidget : public QWidget {
    Q_OBJECT
public:
    explicit ControlWidget(TControl* control, QWidget* parent = nullptr);

    TControl* control() const { return m_control; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TControl* m_control;
};

// A colour for Qt, with system colours resolved.
inline QColor toQColor(TColor color)
{
    return QColor::fromRgb(toQRgb(ColorToRGB(color)));
}
