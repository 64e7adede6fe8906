#include "platform/dialogs/PicturePreview.h"

#include "platform/dialogs/PictureView.h"
#include "platform/graphics/TPicture.h"

#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A small magnifier for the Preview button.
QIcon previewIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor(220, 235, 255));
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    painter.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(pixmap);
}

} // namespace

PicturePreview::PicturePreview(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    auto* top = new QHBoxLayout;
    m_label = new QLabel(this);
    m_button = new QToolButton(this);
    m_button->setIcon(previewIcon());
    m_button->setAutoRaise(false);
    m_button->setToolTip(QStringLiteral("Preview"));
    top->addWidget(m_label, 1);
    top->addWidget(m_button);
    layout->addLayout(top);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    auto* view = new PictureView(PictureView::Mode::Fit, frame);
    frameLayout->addWidget(view);
    m_area = view;
    frame->setMinimumSize(160, 160);
    layout->addWidget(frame, 1);

    connect(m_button, &QToolButton::clicked, this, [this] { openPreviewWindow(); });
    connect(view, &PictureView::doubleClicked, this, [this] {
        if (previewEnabled())
            openPreviewWindow();
    });
    clear();
}

PicturePreview::~PicturePreview() = default;

void PicturePreview::clear()
{
    static_cast<PictureView*>(m_area)->setPicture(nullptr);
    m_picture.reset();
    m_label->setText(QStringLiteral("Picture:"));
    m_button->setEnabled(false);
}

void PicturePreview::showFile(const QString& fileName)
{
    clear();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    auto picture = std::make_unique<TPicture>();
    try {
        picture->LoadFromFile(fileName.toStdString());
    } catch (...) {
        // Whatever fails to load simply shows no preview.
        return;
    }
    m_picture = std::move(picture);
    m_label->setText(QStringLiteral(" (%1x%2)").arg(m_picture->Width()).arg(m_picture->Height()));
    m_button->setEnabled(true);
    static_cast<PictureView*>(m_area)->setPicture(m_picture.get());
}

QString PicturePreview::labelText() const
{
    return m_label->text();
}

bool PicturePreview::previewEnabled() const
{
    return m_button->isEnabled();
}

void PicturePreview::openPreviewWindow()
{
    if (!m_picture)
        return;
    QDialog window(this);
    window.setWindowTitle(QStringLiteral("Preview"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new PictureView(PictureView::Mode::Stretch, &window);
    view->setPicture(m_picture.get());
    layout->addWidget(view);
    window.resize(std::max(1, m_picture->Width()), std::max(1, m_picture->Height()));
    // Esc closes it, as any dialog.
    window.exec();
}
