// The window's toolbar draws its buttons from the gray list, and the button under the pointer
// from the colour list.

#include "app/FormGrayScale.h"

#include "components/GSImageLists.h"
#include "platform/controls/ImageListQt.h"
#include "platform/controls/TImageList.h"
#include "platform/controls/TToolBar.h"
#include "platform/controls/TToolButton.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Where the opaque pixels of icon appear, all of them exactly, in shot; nothing if nowhere.
std::optional<QPoint> findIcon(const QImage& shot, const QImage& icon)
{
    // Tries every top-left position where the icon fits, row by row, so the first match is the
    // topmost, then leftmost; icon pixels with alpha 0 match anything, and the others must equal
    // the shot's red, green and blue, with alpha ignored.
    for (int top = 0; top + icon.height() <= shot.height(); ++top)
        for (int left = 0; left + icon.width() <= shot.width(); ++left) {
            bool match = true;
            for (int y = 0; y < icon.height() && match; ++y)
                for (int x = 0; x < icon.width() && match; ++x) {
                    const QRgb p = icon.pixel(x, y);
                    match = qAlpha(p) == 0 || (shot.pixel(left + x, top + y) & 0xFFFFFF) == (p & 0xFFFFFF);
                }
            if (match)
                return QPoint(left, top);
        }
    return std::nullopt;
}

QImage grab(TToolButton* button)
{
    // Converted to RGB32 so pixel() returns values that compare the same way whatever format the
    // grab produced.
    return button->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void enter(TToolButton* button)
{
    // Sends an Enter and then a MouseMove inside the widget, both synchronously through sendEvent,
    // so the hot state is settled before the function returns.
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(button->Widget(), &event);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button->Widget(), &move);
}

void leave(TToolButton* button)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(button->Widget(), &event);
}

class GrayToolbar : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TfrmGrayScale(nullptr);
        // Separators are skipped, leaving the six buttons that carry icons.
        for (int i = 0; i < form->ToolBar->ButtonCount(); ++i)
            if (TToolButton* b = form->ToolBar->Buttons(i); !b->IsSeparator())
                buttons.push_back(b);
    }
    void TearDown() override { delete form; }

    // What the button shows: its gray icon, its colour icon, or neither.
    std::string showing(TToolButton* button)
    {
        const QImage shot = grab(button);
        const bool gray = findIcon(shot, imageListImage(*form->GrayImageList(), button->ImageIndex())).has_value();
        const bool colour = findIcon(shot, imageListImage(*form->imglstToolbar, button->ImageIndex())).has_value();
        // A button showing both icons or neither reports "neither", so a colour icon drawn over a
        // gray one cannot pass as either.
        return gray && !colour ? "gray" : colour && !gray ? "colour" : "neither";
    }

    TfrmGrayScale* form = nullptr;
    std::vector<TToolButton*> buttons;
};

} // namespace

TEST_F(GrayToolbar, GrayListIsTheColourListTwentyLevelsLighter)
{
    form->FormShow(form);
    const TImageList& colour = *form->imglstToolbar;
    const TGSImageList& gray = *form->GrayImageList();
    ASSERT_EQ(gray.Count(), 6);
    ASSERT_EQ(colour.Count(), 6);
    EXPECT_EQ(gray.Width(), 25);
    EXPECT_EQ(gray.Height(), 25);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("icon " + std::to_string(i));
        int wrong = 0, opaque = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) {
                const TColor c = colour.ImageDib(i).pixel(x, y);
                // A pixel counts as clear when the colour list marks it transparent or it is
                // clPurple; the gray list must be transparent at exactly those pixels.
                const bool clear = colour.IsTransparent(i, x, y) || c == clPurple;
                // The gray level is the plain average of red, green and blue plus 20, capped at
                // 255: (100, 150, 200) gives 150 + 20 = 170, and (250, 250, 250) would give 270,
                // capped to 255.
                const int level = std::min(255, (redOf(c) + greenOf(c) + blueOf(c)) / 3 + 20);
                if (gray.IsTransparent(i, x, y) != clear)
                    ++wrong;
                else if (!clear && gray.ImageDib(i).pixel(x, y) != rgbColor(level, level, level))
                    ++wrong;
                opaque += clear ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0);
        // Each icon must have some opaque pixel, so an icon that is clear all over cannot pass.
        EXPECT_GT(opaque, 0);
    }
}

TEST_F(GrayToolbar, ShowingTheWindowRebuildsTheButtonsOnceForTheGrayList)
{
    // The count starts on the built but unshown form, and Show must add exactly one rebuild.
    const int before = form->ToolBar->RebuildCount();
    form->Show();
    EXPECT_EQ(form->ToolBar->RebuildCount(), before + 1);
    EXPECT_EQ(form->ToolBar->Images(), form->GrayImageList());
    EXPECT_EQ(form->ToolBar->HotImages(), form->imglstToolbar);
}

TEST_F(GrayToolbar, EveryButtonIsGrayAtStart)
{
    ASSERT_EQ(buttons.size(), 6u);
    form->Show();
    for (auto* b : buttons) {
        SCOPED_TRACE(b->Caption());
        EXPECT_EQ(showing(b), "gray");
    }
}

TEST_F(GrayToolbar, OnlyTheButtonUnderThePointerIsInColour)
{
    form->Show();
    TToolButton* previous = nullptr;
    for (auto* hovered : buttons) {
        SCOPED_TRACE("pointer on " + hovered->Caption());
        // The previous button gets its Leave first, as a real pointer move would send it.
        if (previous)
            leave(previous);
        enter(hovered);
        EXPECT_EQ(form->ToolBar->HotButton(), hovered);
        for (auto* b : buttons)
            EXPECT_EQ(showing(b), b == hovered ? "colour" : "gray") << b->Caption();
        previous = hovered;
    }
    leave(previous);
    EXPECT_EQ(form->ToolBar->HotButton(), nullptr);
    for (auto* b : buttons)
        EXPECT_EQ(showing(b), "gray") << b->Caption();
}

TEST_F(GrayToolbar, AnEnterWithoutTheLeaveStillLeavesOneButtonHot)
{
    form->Show();
    enter(buttons[0]);
    enter(buttons[3]); // the leave of the first was lost
    EXPECT_EQ(showing(buttons[0]), "gray");
    EXPECT_EQ(showing(buttons[3]), "colour");
    // Hot() is counted over all buttons: the second Enter must clear the first button even without
    // its Leave.
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](TToolButton* b) { return b->Hot(); }), 1);
}

TEST_F(GrayToolbar, CaptionsAndHintsAreThoseOfTheColourToolbar)
{
    // Before the window is shown, the toolbar still draws from the colour list.
    struct Look {
        std::string caption, hint;
        QImage captionStrip; // the button below its icon
    };
    auto look = [&](TToolButton* b, const TCustomImageList& icons) {
        const QImage shot = grab(b);
        const auto at = findIcon(shot, imageListImage(icons, b->ImageIndex()));
        EXPECT_TRUE(at.has_value()) << b->Caption();
        // The strip starts just below the icon; if the icon was not found, the whole shot is
        // compared.
        const int top = at ? at->y() + icons.Height() : 0;
        return Look{b->Caption(), b->Hint(), shot.copy(0, top, shot.width(), shot.height() - top)};
    };
    std::vector<Look> before;
    for (auto* b : buttons)
        before.push_back(look(b, *form->imglstToolbar));

    form->Show();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(before[i].caption);
        const Look after = look(buttons[i], *form->GrayImageList());
        EXPECT_FALSE(after.caption.empty());
        EXPECT_FALSE(after.hint.empty());
        EXPECT_EQ(after.caption, before[i].caption);
        EXPECT_EQ(after.hint, before[i].hint);
        // The caption strip must be pixel-equal before and after Show, so the rebuild for the gray
        // list keeps the text, font and placement unchanged.
        EXPECT_EQ(after.captionStrip, before[i].captionStrip);
    }
}
