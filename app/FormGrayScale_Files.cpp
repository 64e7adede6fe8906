// Load and Save As: pictures between files and the two panes.

#include "app/FormGrayScale.h"

#include "platform/controls/TImage.h"
#include "platform/dialogs/FilePath.h"
#include "platform/dialogs/TOpenPictureDialog.h"
#include "platform/dialogs/TSavePictureDialog.h"
#include "platform/graphics/TPicture.h"

void TfrmGrayScale::spdbtnLoadClick(TObject* Sender)
{
    if (!OpenPictureDialog->Execute())
        return;
    imgOriginal->Picture()->LoadFromFile(OpenPictureDialog->FileName());
    // Only a picture that loaded moves the save dialog to its folder.
    SavePictureDialog->SetInitialDir(ExtractFilePath(OpenPictureDialog->FileName()));
}

void TfrmGrayScale::tlbtnSaveClick(TObject* Sender)
{
    if (!SavePictureDialog->Execute())
        return;
    imgGrayScale->Picture()->SaveToFile(SavePictureDialog->FileName());
}
