/*
 * Tests a TToolBar of flat, captioned tool buttons, and a TStatusBar. The ToolBarFixture places a
 * 524x51 tool bar in a panel and gives it two 25x25 image lists, red for normal and blue for hot.
 * Its button helper adds buttons by left position, and imagePixel samples the middle of a button's
 * image in a grab. Tests cover ordering by position, scaling, wrapping, the single hot button,
 * rebuilds on image-list changes, click detection and the status bar's panel rectangles.
 */
#include "platform/controls/TImageList.h"
#include "platform/controls/TPanel.h"
#include "platform/controls/TStatusBar.h"
#include "platform/controls/TToolBar.h"
#include "platform/controls/TToolButton.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A list of three solid images of one colour.
void fill(TImageList& list, TColor color)
{
    // One strip three images wide is added at once, giving the list three images of that colour;
    // no mask is passed.
    TBitmap strip;
    strip.SetWidth(list.Width() * 3);
    strip.SetHeight(list.Height());
    strip.Canvas()->Brush()->SetColor(color);
    strip.Canvas()->FillRect(Rect(0, 0, strip.Width(), strip.Height()));
    list.Add(&strip, nullptr);
}

struct ToolBarFixture : testing::Test {
    void SetUp() override
    {
        owner = new TPanel(nullptr);
        owner->SetBounds(0, 0, 541, 60);
        // The 25x25 image size matches the 25 that imagePixel subtracts.
        normal = new TImageList(owner, 25, 25);
        hot = new TImageList(owner, 25, 25);
        fill(*normal, clRed);
        fill(*hot, clBlue);
        bar = new TToolBar(owner);
        bar->SetParent(owner);
        bar->SetAlign(TAlign::alNone);
        bar->SetBounds(9, 0, 524, 51);
        bar->SetBorderWidth(1);
        bar->SetEdgeBorders(0);
        bar->SetButtonWidth(54);
        bar->SetButtonHeight(45);
        bar->SetFlat(true);
        bar->SetShowCaptions(true);
    }
    void TearDown() override { delete owner; }

    // Buttons are placed by SetLeft rather than by creation order. Separators get the separator
    // style and an 8-pixel width before being placed. Every button uses image 0.
    TToolButton* button(int left, const char* caption, bool separator = false)
    {
        auto* b = new TToolButton(owner);
        b->SetParent(bar);
        if (separator) {
            b->SetStyle(TToolButtonStyle::tbsSeparator);
            b->SetWidth(8);
        }
        b->SetLeft(left);
        b->SetCaption(caption);
        b->SetImageIndex(0);
        return b;
    }

    QRgb imagePixel(TToolButton* b)
    {
        const QImage image = b->Widget()->grab().toImage();
        // x is the button's centre. For the 45-pixel button, (45-25-2-13)/2 = 2, and adding 12
        // gives row 14.
        return image.pixel(b->Width() / 2, (b->Height() - 25 - 2 - 13) / 2 + 12);
    }

    TPanel* owner = nullptr;
    TImageList* normal = nullptr;
    TImageList* hot = nullptr;
    TToolBar* bar = nullptr;
};

} // namespace

TEST_F(ToolBarFixture, LaysButtonsOutByTheirGivenPositionsWhateverTheCreationOrder)
{
    // Created in an order unlike the row's.
    auto* load = button(0, "Load");
    auto* gray = button(224, "Grayscale");
    auto* save = button(54, "Save As");
    auto* sep4 = button(108, "ToolButton4", true);
    auto* copy = button(116, "Copy");
    auto* sep1 = button(278, "ToolButton1", true);
    auto* exit = button(286, "Exit");
    auto* mask = button(170, "Mask");
    const struct {
        TToolButton* b;
        int left;
        int width;
    } row[] = {{load, 0, 54},  {save, 54, 54},  {sep4, 108, 8}, {copy, 116, 54},
               {mask, 170, 54}, {gray, 224, 54}, {sep1, 278, 8}, {exit, 286, 54}};
    // Buttons(i) follows left-to-right order whatever the creation order. Separators keep width 8;
    // the others take ButtonWidth 54, and all take ButtonHeight 45.
    ASSERT_EQ(bar->ButtonCount(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(row[i].b->Caption());
        EXPECT_EQ(bar->Buttons(i), row[i].b);
        EXPECT_EQ(row[i].b->Left(), row[i].left);
        EXPECT_EQ(row[i].b->Top(), 0);
        EXPECT_EQ(row[i].b->Width(), row[i].width);
        EXPECT_EQ(row[i].b->Height(), 45);
    }
}

// A form's scaling for another font leaves the buttons at ButtonWidth x ButtonHeight; only the
// separators, which have a width of their own, scale.
TEST_F(ToolBarFixture, ScalingKeepsTheButtonSizeAndScalesSeparators)
{
    auto* load = button(0, "Load");
    auto* sep = button(54, "ToolButton4", true);
    auto* copy = button(62, "Copy");
    // The separator scales from 8 to 8*12/13 ≈ 7.4, so 7, which shifts Copy from 62 to 61. Both
    // buttons stay 54x45.
    owner->ScaleBy(12, 13);
    EXPECT_EQ(load->BoundsRect(), Rect(0, 0, 54, 45));
    EXPECT_EQ(sep->BoundsRect(), Rect(54, 0, 61, 45));
    EXPECT_EQ(copy->BoundsRect(), Rect(61, 0, 115, 45));
}

TEST_F(ToolBarFixture, WrapsOntoANewRowWhenFull)
{
    // At 120 wide the bar fits two 54-wide buttons (108) but not a third, so c moves to the second
    // row at top 45.
    bar->SetBounds(9, 0, 120, 100);
    auto* a = button(0, "a");
    auto* b = button(54, "b");
    auto* c = button(108, "c");
    EXPECT_EQ(a->Top(), 0);
    EXPECT_EQ(b->Top(), 0);
    EXPECT_EQ(c->Left(), 0);
    EXPECT_EQ(c->Top(), 45);
    // Turning wrapping off puts c back on the first row at its own position, 108.
    bar->SetWrapable(false);
    EXPECT_EQ(c->Top(), 0);
    EXPECT_EQ(c->Left(), 108);
}

TEST_F(ToolBarFixture, HotButtonShowsHotImagesAndOnlyOneIsHot)
{
    bar->SetImages(normal);
    bar->SetHotImages(hot);
    auto* a = button(0, "a");
    auto* b = button(54, "b");
    owner->Widget()->show();

    // Red comes from the normal list before any hover.
    EXPECT_EQ(imagePixel(a), qRgb(255, 0, 0));
    // Entering a makes it the hot button and switches its image to the blue hot list. Entering b
    // then takes the hot state away from a.
    QEnterEvent enterA(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(a->Widget(), &enterA);
    EXPECT_EQ(bar->HotButton(), a);
    EXPECT_EQ(imagePixel(a), qRgb(0, 0, 255));

    QEnterEvent enterB(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b->Widget(), &enterB);
    EXPECT_EQ(bar->HotButton(), b);
    EXPECT_FALSE(a->Hot());
    EXPECT_EQ(imagePixel(a), qRgb(255, 0, 0));

    // Leaving the hot button leaves no hot button at all.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b->Widget(), &leave);
    EXPECT_EQ(bar->HotButton(), nullptr);
}

TEST_F(ToolBarFixture, RebuildsOnEveryChangeOfItsListsAndForgetsADestroyedList)
{
    bar->SetImages(normal);
    // Each change to the assigned list rebuilds once: adding three images to normal raises the
    // count by exactly 1.
    const int before = bar->RebuildCount();
    fill(*normal, clLime);
    EXPECT_EQ(bar->RebuildCount(), before + 1);
    bar->SetImages(hot);
    const int moved = bar->RebuildCount();
    // After switching to hot, changes to normal no longer trigger a rebuild.
    fill(*normal, clLime);
    EXPECT_EQ(bar->RebuildCount(), moved) << "the old list's link is gone";
    // Deleting the assigned list resets Images to nullptr.
    delete hot;
    EXPECT_EQ(bar->Images(), nullptr);
}

TEST_F(ToolBarFixture, ClickRunsOnClickOnlyForAPressAndReleaseOnTheButton)
{
    auto* a = button(0, "a");
    int clicks = 0;
    a->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, a);
        ++clicks;
    };
    auto send = [&](QEvent::Type type, int x) {
        // The screen position is left empty; only the local x matters. 5 lies inside the 54-wide
        // button and 500 lies outside it.
        QMouseEvent event(type, QPointF(x, 5), QPointF(), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(a->Widget(), &event);
    };
    send(QEvent::MouseButtonPress, 5);
    send(QEvent::MouseButtonRelease, 5);
    send(QEvent::MouseButtonPress, 5);
    // Pressed inside but released at 500, outside the button, so no click.
    send(QEvent::MouseButtonRelease, 500);
    EXPECT_EQ(clicks, 1);
    // Click() runs OnClick directly, with the button as sender.
    a->Click();
    EXPECT_EQ(clicks, 2);
}

TEST(StatusBar, LastPanelReachesTheRightEnd)
{
    TPanel owner(nullptr);
    owner.SetBounds(0, 0, 400, 30);
    auto* bar = new TStatusBar(&owner);
    bar->SetParent(&owner);
    bar->SetAlign(TAlign::alNone);
    bar->SetBounds(0, 0, 338, 22);
    TStatusPanel* first = bar->Panels()->Add();
    first->SetWidth(28);
    first->SetBevel(TStatusPanelBevel::pbNone);
    TStatusPanel* second = bar->Panels()->Add();
    // A new panel defaults to width 50 and a lowered bevel.
    EXPECT_EQ(second->Width(), 50);
    EXPECT_EQ(second->Bevel(), TStatusPanelBevel::pbLowered);
    EXPECT_EQ(bar->PanelRect(0).Left, 0);
    EXPECT_LE(bar->PanelRect(0).Right, 28);
    EXPECT_EQ(bar->PanelRect(1).Left, 28);
    // The last panel ends at the bar's right edge, 338, not at 28+50; after widening, it follows
    // to 500.
    EXPECT_EQ(bar->PanelRect(1).Right, 338);
    bar->SetWidth(500);
    EXPECT_EQ(bar->PanelRect(1).Right, 500);

    second->SetText("Grayscale Timer: 0 min 0 sec 5 msec");
    EXPECT_EQ((*bar->Panels())[1]->Text(), "Grayscale Timer: 0 min 0 sec 5 msec");
    // Only indices 0 and 1 exist, so Items(2) throws std::out_of_range.
    EXPECT_THROW(bar->Panels()->Items(2), std::out_of_range);
}
