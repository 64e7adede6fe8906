#pragma once

#include "platform/controls/TCustomImageList.h"

// The plain image list that forms place and controls draw from.
class TImageList : public TCustomImageList {
public:
    explicit TImageList(TComponent* AOwner) : TCustomImageList(AOwner) {}
    // A list of images of the given size.
    TImageList(TComponent* AOwner, int width, int height) : TCustomImageList(AOwner)
    {
        SetSize(width, height);
    }

    const char* ClassName() const override { return "TImageList"; }
};
