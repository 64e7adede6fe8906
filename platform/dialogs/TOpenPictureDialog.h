#pragma once

#include "platform/dialogs/TOpenDialog.h"

class PicturePreview;

// An open dialog with a preview of the selected picture beside the file list.
class TOpenPictureDialog : public TOpenDialog {
public:
    explicit TOpenPictureDialog(TComponent* AOwner);

    const char* ClassName() const override { return "TOpenPictureDialog"; }

    // The preview panel while the dialog is open, else null.
    PicturePreview* Preview() const { return m_preview; }

protected:
    void CustomizeDialog(QFileDialog& dialog) override;
    void DialogClosed() override { m_preview = nullptr; }

private:
    PicturePreview* m_preview = nullptr;
};
