/*
 * Checks how alignment shares a form's client area among nested controls shaped like a main
 * window: a cool bar on top, a bottom panel holding a brightness track bar and a status bar, and
 * left and right group boxes divided by a splitter. The make helper creates, sizes and aligns each
 * control and only then parents it. The MainLayout fixture builds the tree between DisableAlign
 * and EnableAlign, so alignment runs on the finished tree. Tests read BoundsRect after resizing,
 * hiding or scaling the form. Two stand-alone tests cover a centred label caption and a cool bar's
 * band.
 */
#include "platform/controls/TCoolBar.h"
#include "platform/controls/TGroupBox.h"
#include "platform/controls/TLabel.h"
#include "platform/controls/TPanel.h"
#include "platform/controls/TSplitter.h"
#include "platform/controls/TStatusBar.h"
#include "platform/controls/TToolBar.h"
#include "platform/controls/TTrackBar.h"
#include "platform/forms/TForm.h"

#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

template <class T>
T* make(TForm* form, TWinControl* parent, TAlign align, int l, int t, int w, int h)
{
    auto* c = new T(form);
    // Labels have auto size turned off, so a caption set later does not change the width and
    // height given here.
    if constexpr (std::is_same_v<T, TLabel>)
        c->SetAutoSize(false);
    c->SetBounds(l, t, w, h);
    c->SetAlign(align);
    // The parent is set last, after bounds and alignment are already in place.
    c->SetParent(parent);
    return c;
}

// The main window's tree, built in an order unlike the alignment order on purpose.
struct MainLayout : testing::Test {
    void SetUp() override
    {
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 549, 363);
        // Alignment is held off while the children are added in an order unlike top, bottom, left,
        // client; EnableAlign then lays them all out at once.
        form->DisableAlign();
        right = make<TGroupBox>(form, form, TAlign::alClient, 268, 55, 273, 255);
        rightPanel = make<TPanel>(form, right, TAlign::alClient, 2, 15, 269, 238);
        rightPanel->SetBevelInner(TPanelBevel::bvLowered);
        rightPanel->SetBevelOuter(TPanelBevel::bvNone);
        rightPanel->SetBorderWidth(4);
        bottom = make<TPanel>(form, form, TAlign::alBottom, 0, 310, 541, 26);
        bottom->SetBevelOuter(TPanelBevel::bvNone);
        bottom->SetBorderWidth(2);
        brightness = make<TPanel>(form, bottom, TAlign::alLeft, 2, 2, 199, 22);
        brightness->SetBevelOuter(TPanelBevel::bvNone);
        brightness->SetBorderWidth(4);
        darker = make<TLabel>(form, brightness, TAlign::alLeft, 4, 4, 38, 14);
        darker->SetCaption("Darker ");
        lighter = make<TLabel>(form, brightness, TAlign::alRight, 158, 4, 37, 14);
        lighter->SetCaption("Lighter ");
        track = make<TTrackBar>(form, brightness, TAlign::alClient, 42, 4, 116, 14);
        status = make<TStatusBar>(form, bottom, TAlign::alClient, 201, 2, 338, 22);
        // The splitter is created before the left box and both are alLeft. The expected table
        // still puts the left box first at 0 and the splitter after it at 265, matching their
        // given left coordinates.
        splitter = make<TSplitter>(form, form, TAlign::alLeft, 265, 55, 3, 255);
        left = make<TGroupBox>(form, form, TAlign::alLeft, 0, 55, 265, 255);
        top = make<TCoolBar>(form, form, TAlign::alTop, 0, 0, 541, 55);
        form->EnableAlign();
    }
    void TearDown() override { delete form; }

    TForm* form = nullptr;
    TGroupBox* right = nullptr;
    TPanel* rightPanel = nullptr;
    TPanel* bottom = nullptr;
    TPanel* brightness = nullptr;
    TLabel* darker = nullptr;
    TLabel* lighter = nullptr;
    TTrackBar* track = nullptr;
    TStatusBar* status = nullptr;
    TSplitter* splitter = nullptr;
    TGroupBox* left = nullptr;
    TCoolBar* top = nullptr;
};

} // namespace

TEST_F(MainLayout, SharesTheClientAreaTopBottomLeftThenClient)
{
    // The 549x363 window leaves a 541x336 client area, so the frame takes 8 pixels across and 27
    // down.
    ASSERT_EQ(form->ClientWidth(), 541);
    ASSERT_EQ(form->ClientHeight(), 336);
    // The right group box's caption height depends on the font, so the right panel's top is
    // computed from it rather than fixed.
    const int caption = QFontMetrics(right->Widget()->font()).height();
    // Worked numbers: the bottom panel's border of 2 puts brightness at (2,2) with height 26-4 =
    // 22, and the status bar fills 201..539. Brightness's border of 4 leaves rows 4..18 for the
    // labels. Darker keeps 4..42, lighter sits at 195-37 = 158, and the track bar takes the 116
    // pixels between them.
    const struct {
        const char* name;
        TControl* control;
        TRect bounds;
    } table[] = {
        {"cool bar", top, Rect(0, 0, 541, 55)},
        {"bottom panel", bottom, Rect(0, 310, 541, 336)},
        {"left box", left, Rect(0, 55, 265, 310)},
        {"splitter", splitter, Rect(265, 55, 268, 310)},
        {"right box", right, Rect(268, 55, 541, 310)},
        {"brightness", brightness, Rect(2, 2, 201, 24)},
        {"status bar", status, Rect(201, 2, 539, 24)},
        {"darker", darker, Rect(4, 4, 42, 18)},
        {"lighter", lighter, Rect(158, 4, 195, 18)},
        {"track bar", track, Rect(42, 4, 158, 18)},
        {"right panel", rightPanel,
         Rect(2, 2 + caption, 271, 253)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.control->BoundsRect(), row.bounds);
    }
}

TEST_F(MainLayout, WideningTheWindowGrowsOnlyTheRightPane)
{
    // A 649x463 window gives a 641x436 client area through the same 8- and 27-pixel frame. Only
    // the alClient right box takes the extra width, and the bottom panel moves down to 436-26 =
    // 410.
    form->SetBounds(0, 0, 649, 463);
    EXPECT_EQ(left->BoundsRect(), Rect(0, 55, 265, 410));
    EXPECT_EQ(splitter->BoundsRect(), Rect(265, 55, 268, 410));
    EXPECT_EQ(right->BoundsRect(), Rect(268, 55, 641, 410));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 410, 641, 436));
    EXPECT_EQ(brightness->Width(), 199);
    EXPECT_EQ(track->Width(), 116);

    // Narrowing to 449 leaves a 441 client width, and again only the right box shrinks.
    form->SetBounds(0, 0, 449, 363);
    EXPECT_EQ(left->Width(), 265);
    EXPECT_EQ(right->Width(), 441 - 268);
}

TEST_F(MainLayout, PanelInsetsChildrenByBorderAndBevels)
{
    // An alClient child of the right panel is inset 5 on each side: its border width of 4, plus
    // one pixel for the lowered inner bevel, with no outer bevel.
    auto* image = make<TLabel>(form, rightPanel, TAlign::alClient, 0, 0, 10, 10);
    EXPECT_EQ(image->BoundsRect(), Rect(5, 5, rightPanel->Width() - 5, rightPanel->Height() - 5));
}

TEST_F(MainLayout, HiddenControlsTakeNoSpace)
{
    // With the left box hidden, the splitter moves to 0 and the right box starts at the splitter's
    // width, 3. Showing the box again restores the earlier layout.
    left->Hide();
    EXPECT_EQ(splitter->Left(), 0);
    EXPECT_EQ(right->BoundsRect(), Rect(3, 55, 541, 310));
    left->Show();
    EXPECT_EQ(right->Left(), 268);
}

// A smaller font scales the window by 12/13: sizes round to the nearest pixel, and the status
// bar keeps a font of its own that still fits the widest brightness in a 28-pixel panel.
TEST_F(MainLayout, ScalingRoundsSizesAndKeepsTheStatusTextInItsPanel)
{
    TStatusPanel* brightnessPanel = status->Panels()->Add();
    brightnessPanel->SetWidth(28);
    brightnessPanel->SetBevel(TStatusPanelBevel::pbNone);
    status->Panels()->Add();
    auto fitsPanel = [&] {
        // The widest brightness text, "-127", is measured against the first panel's rectangle less
        // 4 pixels.
        return QFontMetrics(status->Widget()->font()).horizontalAdvance("-127") <= status->PanelRect(0).Width() - 4;
    };
    EXPECT_TRUE(fitsPanel());

    // Sizes scale by 12/13 and round to the nearest pixel: splitter 3 becomes 2.77, so 3;
    // brightness 199 becomes 183.7, so 184; darker 38 becomes 35.1, so 35; lighter 37 becomes
    // 34.2, so 34; window 549 becomes 506.8, so 507.
    form->ScaleBy(12, 13);
    EXPECT_EQ(splitter->Width(), 3);
    EXPECT_EQ(brightness->Width(), 184);
    EXPECT_EQ(darker->Width(), 35);
    EXPECT_EQ(lighter->Width(), 34);
    EXPECT_EQ(form->Width(), 507);
    EXPECT_EQ(status->Font()->Height(), -10);
    EXPECT_TRUE(fitsPanel());
}

// "Lighter  " centred in a label as wide as "Lighter": the trailing blanks must not push the
// word out of the label's left edge, so it shows as it does from the left edge.
TEST(Label, CentredCaptionWhoseBlanksAloneOverflowKeepsItsFirstLetter)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto grab = [&](const char* caption, TAlignment alignment) {
        auto* label = make<TLabel>(&form, &form, TAlign::alNone, 10, 10, 10, 14);
        label->SetAlignment(alignment);
        // The width is the advance of "Lighter", so only the two trailing blanks of "Lighter  "
        // overflow it.
        label->SetWidth(QFontMetrics(label->Widget()->font()).horizontalAdvance("Lighter"));
        label->SetCaption(caption);
        const QImage image = label->Widget()->grab().toImage();
        // Each label is deleted after its grab, so the second grab is not overlapped by the first
        // label.
        delete label;
        return image;
    };
    EXPECT_EQ(grab("Lighter  ", TAlignment::taCenter), grab("Lighter", TAlignment::taLeftJustify));
}

TEST(CoolBar, AutoSizeFitsTheBandAndPlacesItsControlAfterTheGrip)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 549, 363);
    auto* cool = new TCoolBar(&form);
    cool->SetAlign(TAlign::alTop);
    cool->SetParent(&form);
    cool->SetAutoSize(true);
    auto* bar = new TToolBar(&form);
    TCoolBand* band = cool->Bands()->Add();
    // A band of minimum height 51 gives a 55-high auto-sized bar, and the bar stretches to the
    // 541-pixel client width.
    band->SetMinHeight(51);
    band->SetControl(bar);
    EXPECT_EQ(cool->Height(), 55);
    EXPECT_EQ(cool->Width(), 541);
    // The tool bar starts 9 pixels in, after the band's grip, and ends 8 pixels before the right
    // end: 541-9-8 = 524. SetControl also makes the cool bar its parent.
    EXPECT_EQ(bar->Left(), 9);
    EXPECT_EQ(bar->Height(), 51);
    EXPECT_EQ(bar->Width(), 524);
    EXPECT_EQ(bar->Parent(), cool);
}
