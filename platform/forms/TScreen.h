#pragma once

#include "platform/base/TComponent.h"
#include "platform/controls/Cursors.h"

// The desktop: its size, and the cursor shown over every window of the program.
class TScreen : public TComponent {
public:
    explicit TScreen(TComponent* AOwner);

    const char* ClassName() const override { return "TScreen"; }

    // Any cursor but crDefault is shown at once over every window until crDefault is set
    // again, which gives each control back its own cursor.
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor value);

    int Width() const;
    int Height() const;
    int PixelsPerInch() const;

private:
    TCursor m_cursor = crDefault;
    bool m_overriding = false;
};

extern TScreen* Screen;
