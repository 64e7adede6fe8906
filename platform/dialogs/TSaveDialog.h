/*
 * Returns true from IsSaveDialog, so Execute opens in save mode with the save title.
 */
#pragma once

#include "platform/dialogs/TOpenDialog.h"

// The same dialog for saving.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

    const char* ClassName() const override { return "TSaveDialog"; }

protected:
    bool IsSaveDialog() const override { return true; }
};
