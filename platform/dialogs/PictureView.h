#pragma once

#include <QWidget>

class TPicture;

// Paints a picture: fitted (at its own size and centred when it fits, else scaled down into the
// widget keeping its proportions) or stretched over the whole widget. Shows "(None)" without one.
// A picture that fails to draw is treated as none.
class PictureView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Fit, Stretch };

    PictureView(Mode mode, QWidget* parent = nullptr);

    void setPicture(TPicture* picture);
    TPicture* picture() const { return m_picture; }

    // Where the picture goes in a widget of the given size.
    static QRect fitRect(QSize picture, QSize area);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Mode m_mode;
    TPicture* m_picture = nullptr;
    bool m_failed = false;
};
