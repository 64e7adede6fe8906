/*
 * Adds a PicturePreview, parented to the dialog, beside the file list and feeds it every path the
 * dialog highlights.
 */
#include "platform/dialogs/TOpenPictureDialog.h"

#include "platform/dialogs/PicturePreview.h"

#include <QFileDialog>
#include <QGridLayout>

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

void TOpenPictureDialog::CustomizeDialog(QFileDialog& dialog)
{
    auto* preview = new PicturePreview(&dialog);
    preview->setObjectName(QStringLiteral("picturePreview"));
    // In a grid layout the preview takes a new column spanning every row.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    else
        dialog.layout()->addWidget(preview);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                     [preview](const QString& path) { preview->showFile(path); });
    // Valid only until DialogClosed clears it.
    m_preview = preview;
}
