#pragma once

#include "platform/dialogs/TOpenPictureDialog.h"

// A save dialog with the same preview: an existing picture under the selected name shows.
class TSavePictureDialog : public TOpenPictureDialog {
public:
    explicit TSavePictureDialog(TComponent* AOwner) : TOpenPictureDialog(AOwner) {}

    const char* ClassName() const override { return "TSavePictureDialog"; }

protected:
    bool IsSaveDialog() const override { return true; }
};
