#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class TPicture;

// The panel beside a picture dialog's file list: a label with the picture's size, a small
// Preview button and the picture itself. A file that does not load shows "Picture:" and
// "(None)", with the button disabled; nothing is reported.
class PicturePreview : public QWidget {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget* parent = nullptr);
    ~PicturePreview() override;

    // Loads the file for previewing; an empty name or a file that fails clears the preview.
    void showFile(const QString& fileName);
    void clear();

    // The picture shown, or null.
    TPicture* picture() const { return m_picture.get(); }
    QString labelText() const;
    bool previewEnabled() const;
    QWidget* area() const { return m_area; }
    QToolButton* previewButton() const { return m_button; }

    // The modal "Preview" window showing the picture stretched over it, first at its own size.
    void openPreviewWindow();

private:
    std::unique_ptr<TPicture> m_picture;
    QLabel* m_label = nullptr;
    QToolButton* m_button = nullptr;
    QWidget* m_area = nullptr;
};
