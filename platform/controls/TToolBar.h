#pragma once

#include "platform/controls/TChangeLink.h"
#include "platform/controls/TWinControl.h"

#include <vector>

class TCustomImageList;
class TToolButton;

enum class TEdgeBorder { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8 };

// A row of tool buttons of one size (separators keep their own width), wrapped onto further
// rows when Wrapable and the row is full. Buttons draw their image from Images, and from
// HotImages while hot: on a flat toolbar the button under the pointer is hot, at most one at a
// time. Each change of either image list lays out and repaints the buttons again.
class TToolBar : public TWinControl {
public:
    explicit TToolBar(TComponent* AOwner);
    ~TToolBar() override;

    const char* ClassName() const override { return "TToolBar"; }

    int ButtonWidth() const { return m_buttonWidth; }
    void SetButtonWidth(int value);
    int ButtonHeight() const { return m_buttonHeight; }
    void SetButtonHeight(int value);
    bool Flat() const { return m_flat; }
    void SetFlat(bool value);
    bool ShowCaptions() const { return m_showCaptions; }
    void SetShowCaptions(bool value);
    bool Wrapable() const { return m_wrapable; }
    void SetWrapable(bool value);
    // A frame outside the client area; buttons are placed from its inner corner.
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int value);
    // A combination of TEdgeBorder bits.
    int EdgeBorders() const { return m_edgeBorders; }
    void SetEdgeBorders(int value);
    int Indent() const { return m_indent; }
    void SetIndent(int value);

    TCustomImageList* Images() const { return m_images; }
    void SetImages(TCustomImageList* value);
    TCustomImageList* HotImages() const { return m_hotImages; }
    void SetHotImages(TCustomImageList* value);

    // The buttons in the order they are laid out.
    int ButtonCount() const { return static_cast<int>(m_buttons.size()); }
    TToolButton* Buttons(int index) const { return m_buttons.at(static_cast<std::size_t>(index)); }
    TToolButton* HotButton() const { return m_hot; }
    // How many times the buttons were laid out again for a change of an image list.
    int RebuildCount() const { return m_rebuildCount; }

    TRect ClientRect() const override;
    TPoint ClientOrigin() const override;
    // Buttons keep ButtonWidth x ButtonHeight, which scaling leaves alone; separators scale.
    void ScaleBy(int M, int D) override;

protected:
    friend class TToolButton;

    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Paint(QPainter& painter) override;
    void Resize() override;

    void InsertControl(TControl* control) override;
    void RemoveControl(TControl* control) override;
    void AddButton(TToolButton* button);
    void RemoveButton(TToolButton* button);
    void SetHotButton(TToolButton* button);
    void LayoutButtons();

private:
    void imagesChanged();
    void setList(TCustomImageList*& field, TChangeLink& link, TCustomImageList* value);

    int m_buttonWidth = 23;
    int m_buttonHeight = 22;
    bool m_flat = false;
    bool m_showCaptions = false;
    bool m_wrapable = true;
    int m_borderWidth = 0;
    int m_edgeBorders = int(TEdgeBorder::ebTop);
    int m_indent = 0;
    TCustomImageList* m_images = nullptr;
    TCustomImageList* m_hotImages = nullptr;
    TChangeLink m_imageLink;
    TChangeLink m_hotImageLink;
    std::vector<TToolButton*> m_buttons;
    TToolButton* m_hot = nullptr;
    long long m_nextOrder = 0;
    bool m_layingOut = false;
    int m_rebuildCount = 0;
};
