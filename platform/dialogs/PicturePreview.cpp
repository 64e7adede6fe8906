#include "platform/dialogs/PicturePreview.h"

#include "platform/dialogs/PictureView.h"
#include "platform/formats/BmpReader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TFileFormatsList.h"
#include "platform/graphics/TMetafile.h"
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

// The longest side of what the preview reads of a large picture: more than the panel shows,
// and enough for the Preview window of all but the largest pictures.
constexpr int previewSide = 1024;

// The picture a preview shows of a file, with the file's own picture size.
std::unique_ptr<TGraphic> readPreview(const std::string& fileName, int& width, int& height)
{
    const TFileFormatsList::Entry* entry = TFileFormatsList::Instance().Find(TFileFormatsList::ExtractExtension(fileName));
    if (!entry)
        return nullptr;
    std::unique_ptr<TGraphic> graphic = entry->create();
    PictureFile file(fileName, entry->maxFileSize);
    if (dynamic_cast<TBitmap*>(graphic.get())) {
        SampledBmp sampled = readBmpSampled(file, previewSide);
        file.Finish();
        width = sampled.width;
        height = sampled.height;
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetImage(std::move(sampled.picture));
        return bitmap;
    }
    graphic->LoadFromPictureFile(file);
    width = graphic->Width();
    height = graphic->Height();
    if (!dynamic_cast<TMetafile*>(graphic.get()) || (width <= previewSide && height <= previewSide))
        return graphic;
    // Played here once at a size the panel can show, not at the picture's own size at every repaint.
    const QSize size = QSize(width, height).scaled(previewSide, previewSide, Qt::KeepAspectRatio).expandedTo({1, 1});
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(size.height());
    bitmap->SetWidth(size.width());
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(canvas->ClipRect());
    canvas->StretchDraw(Rect(0, 0, size.width(), size.height()), graphic.get());
    return bitmap;
}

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

// What a reader thread hands back: the picture, or nothing when the file did not load.
struct PicturePreview::Reading {
    std::string fileName;
    std::unique_ptr<TGraphic> graphic;
    int width = 0;
    int height = 0;
};

PicturePreview::~PicturePreview()
{
    // A reading still under way finishes first; what it hands back is dropped with this panel.
    m_latest->store(0);
    m_readers.clear();
    m_readers.waitForDone();
}

void PicturePreview::clear()
{
    static_cast<PictureView*>(m_area)->setPicture(nullptr);
    m_picture.reset();
    m_fileName.clear();
    m_reduced = false;
    m_label->setText(QStringLiteral("Picture:"));
    m_button->setEnabled(false);
}

void PicturePreview::showFile(const QString& fileName)
{
    clear();
    const unsigned request = ++m_requested;
    m_latest->store(request);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        m_shown = request;
        return;
    }
    auto reading = std::make_shared<Reading>();
    reading->fileName = fileName.toStdString();
    m_readers.start([this, request, reading, latest = m_latest] {
        // A request overtaken before it starts is not read at all.
        if (latest->load() != request)
            return;
        try {
            reading->graphic = readPreview(reading->fileName, reading->width, reading->height);
        } catch (...) {
            // Whatever fails to load simply shows no preview.
            reading->graphic.reset();
        }
        if (latest->load() == request)
            QMetaObject::invokeMethod(this, [this, request, reading] { showReading(request, reading); },
                                      Qt::QueuedConnection);
    });
}

void PicturePreview::showReading(unsigned request, std::shared_ptr<Reading> reading)
{
    if (request != m_requested)
        return;
    m_shown = request;
    if (!reading->graphic)
        return;
    m_reduced = reading->graphic->Width() != reading->width || reading->graphic->Height() != reading->height;
    m_fileName = reading->fileName;
    m_width = reading->width;
    m_height = reading->height;
    m_picture = std::make_unique<TPicture>();
    m_picture->SetGraphic(std::move(reading->graphic));
    m_label->setText(QStringLiteral(" (%1x%2)").arg(reading->width).arg(reading->height));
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
    // The window shows a reduced picture at the file's own size; the whole one is read for it.
    TPicture* shown = m_picture.get();
    TPicture whole;
    if (m_reduced) {
        try {
            whole.LoadFromFile(m_fileName);
            shown = &whole;
        } catch (...) {
            // The reduced picture then serves.
        }
    }
    QDialog window(this);
    window.setWindowTitle(QStringLiteral("Preview"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new PictureView(PictureView::Mode::Stretch, &window);
    view->setPicture(shown);
    layout->addWidget(view);
    window.resize(std::max(1, m_width), std::max(1, m_height));
    // Esc closes it, as any dialog.
    window.exec();
}
