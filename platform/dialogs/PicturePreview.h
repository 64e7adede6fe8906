#pragma once

#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

class QLabel;
class QToolButton;
class TPicture;

// The panel beside a picture dialog's file list: a label with the picture's size, a small
// Preview button and the picture itself. A file that does not load shows "Picture:" and
// "(None)", with the button disabled; nothing is reported.
//
// Files are read off the event loop, so the dialog answers while a large one is read; a file
// whose reading a newer selection overtakes is never shown. Of a large bitmap only the rows a
// preview needs are read, and a metafile is played at preview size.
class PicturePreview : public QWidget {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget* parent = nullptr);
    ~PicturePreview() override;

    // Clears the preview and starts reading the file for it; an empty name or a file that fails
    // leaves it clear.
    void showFile(const QString& fileName);
    void clear();
    // True while the file last asked for is being read.
    bool busy() const { return m_shown != m_requested; }

    // The picture shown, or null.
    TPicture* picture() const { return m_picture.get(); }
    QString labelText() const;
    bool previewEnabled() const;
    QWidget* area() const { return m_area; }
    QToolButton* previewButton() const { return m_button; }

    // The modal "Preview" window showing the picture stretched over it, first at its own size.
    void openPreviewWindow();

private:
    struct Reading;
    void showReading(unsigned request, std::shared_ptr<Reading> reading);

    std::unique_ptr<TPicture> m_picture;
    // The file shown, its picture's own size, and whether the picture is a reduced copy of it.
    std::string m_fileName;
    int m_width = 0;
    int m_height = 0;
    bool m_reduced = false;
    // Requests are numbered; only the newest is shown.
    std::shared_ptr<std::atomic<unsigned>> m_latest = std::make_shared<std::atomic<unsigned>>(0);
    unsigned m_requested = 0;
    unsigned m_shown = 0;
    QThreadPool m_readers;
    QLabel* m_label = nullptr;
    QToolButton* m_button = nullptr;
    QWidget* m_area = nullptr;
};
