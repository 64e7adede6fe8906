#pragma once

#include "platform/controls/TControl.h"

#include <memory>

class TPicture;

// Shows a picture. A bitmap is drawn opaque unless Transparent is set; an icon lets the face
// colour show through its transparent parts; a metafile covers only what it draws.
class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    const char* ClassName() const override { return "TImage"; }

    TPicture* Picture() const { return m_picture.get(); }
    // Copies value's graphic.
    void SetPicture(TPicture* value);

    // Centred at its own size; a picture larger than the control is cut off evenly.
    bool Center() const { return m_center; }
    void SetCenter(bool value);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool value);
    // A new picture resizes the control to the picture's size (alignment may override it).
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);

    // Where the picture goes in the control; quotients of the centring truncate toward zero.
    TRect DestRect() const;

    TNotifyEvent OnProgress;

protected:
    void Paint(QPainter& painter) override;

private:
    void pictureChanged();

    std::unique_ptr<TPicture> m_picture;
    bool m_center = false;
    bool m_stretch = false;
    bool m_autoSize = false;
    bool m_transparent = false;
    bool m_inPictureChange = false;
    // Set when drawing the current picture failed; it is then reported once and not drawn
    // again until the picture changes.
    bool m_paintFailed = false;
};
