/*
 * Drives a TSplitter with synthetic mouse and key events to check drag limits, applying a drag on
 * release, cancelling with Escape, and the band drawn during a drag. The SplitterDrag fixture lays
 * out a 265-wide left box, a 3-wide splitter and a right client box in a 541-wide client area. Its
 * press, move and release helpers take x in client coordinates and convert it to the splitter's
 * own. A drag starts with press and updates NewSize and BandRect on each move, but changes the
 * layout only on release.
 */
#include "platform/controls/TGroupBox.h"
#include "platform/controls/TSplitter.h"
#include "platform/forms/TForm.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Left pane, splitter and right pane in a window whose client area is 541 pixels wide.
struct SplitterDrag : testing::Test {
    void SetUp() override
    {
        form = new TForm(nullptr);
        form->SetBounds(0, 0, 549, 363);
        form->DisableAlign();
        left = new TGroupBox(form);
        left->SetBounds(0, 0, 265, 100);
        left->SetAlign(TAlign::alLeft);
        left->SetParent(form);
        splitter = new TSplitter(form);
        splitter->SetBounds(265, 0, 3, 100);
        splitter->SetParent(form);
        right = new TGroupBox(form);
        right->SetAlign(TAlign::alClient);
        right->SetParent(form);
        form->EnableAlign();
        form->Show();
    }
    void TearDown() override { delete form; }

    void mouse(QEvent::Type type, int x)
    {
        // Subtracting the splitter's left turns a client x into a splitter-local x; y is fixed at
        // 10, inside the splitter.
        const QPointF local(x - splitter->Left(), 10);
        // Release events carry no pressed buttons; press and move carry the left one.
        QMouseEvent event(type, local, splitter->Widget()->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(splitter->Widget(), &event);
    }
    // x in the window's client coordinates.
    void press(int x) { mouse(QEvent::MouseButtonPress, x); }
    void move(int x) { mouse(QEvent::MouseMove, x); }
    void release(int x) { mouse(QEvent::MouseButtonRelease, x); }

    TForm* form = nullptr;
    TGroupBox* left = nullptr;
    TSplitter* splitter = nullptr;
    TGroupBox* right = nullptr;
};

} // namespace

TEST_F(SplitterDrag, LimitsKeepBothPanesAtLeastMinSize)
{
    // 266 is one pixel into the splitter at 265..268, so each later size is pointer - 1.
    press(266);
    ASSERT_TRUE(splitter->Dragging());
    EXPECT_EQ(splitter->ResizeControl(), left);
    // MaxLimit 508 leaves 30 for the right box and 3 for the splitter: 541-30-3.
    EXPECT_EQ(splitter->MinLimit(), 30);
    EXPECT_EQ(splitter->MaxLimit(), 541 - 33);

    // Moves traced: 200 gives 199; -50 gives -51, clamped up to 30; 1000 gives 999, clamped down
    // to 508; 401 gives 400.
    const struct {
        int pointer;
        int size;
    } moves[] = {{200, 199}, {-50, 30}, {60, 59}, {1000, 508}, {401, 400}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.pointer);
        move(m.pointer);
        EXPECT_EQ(splitter->NewSize(), m.size);
        EXPECT_EQ(splitter->BandRect(), Rect(m.size, 0, m.size + 3, splitter->Height()));
        EXPECT_EQ(left->Width(), 265) << "nothing moves before the release";
    }
}

TEST_F(SplitterDrag, ReleaseAppliesTheWidthAndTheLayoutFollows)
{
    press(266);
    move(1000);
    release(1000);
    EXPECT_FALSE(splitter->Dragging());
    // After release the left box is 508 wide and the right box gets 541-508-3 = 30.
    EXPECT_EQ(left->Width(), 508);
    EXPECT_EQ(splitter->Left(), 508);
    EXPECT_EQ(right->Width(), 30);

    // The splitter now starts at 508, so pressing at 509 grabs it one pixel in again; -100 clamps
    // to the minimum of 30.
    press(509);
    move(-100);
    release(-100);
    EXPECT_EQ(left->Width(), 30);
    EXPECT_EQ(right->Width(), 541 - 33);
}

TEST_F(SplitterDrag, EscapeCancelsWithoutChange)
{
    press(266);
    move(350);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape ends the drag, so the later release applies nothing.
    QApplication::sendEvent(splitter->Widget(), &escape);
    EXPECT_FALSE(splitter->Dragging());
    release(350);
    EXPECT_EQ(left->Width(), 265);
    EXPECT_EQ(splitter->Left(), 265);
}

TEST_F(SplitterDrag, BandInvertsWhatLiesUnderItThroughADotPattern)
{
    // The snapshot is taken before the drag and converted to RGB32, so its pixels compare with the
    // band's.
    const QImage before = form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    press(266);
    move(100);
    QLabel* band = form->Widget()->findChild<QLabel*>();
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(band->isVisible());
    const TRect r = splitter->BandRect();
    EXPECT_EQ(band->geometry(), QRect(r.Left, r.Top, r.Width(), r.Height()));
    const QImage shown = band->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(3, splitter->Height()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const QRgb under = before.pixel(r.Left + x, r.Top + y);
            // The dot pattern is anchored to the form's coordinates, not the band's. A pixel is
            // inverted when its client x + y is even and left unchanged otherwise. Only the first
            // four rows are checked.
            const bool dot = ((r.Left + x + r.Top + y) & 1) == 0;
            const QRgb expected = dot ? qRgb(255 - qRed(under), 255 - qGreen(under), 255 - qBlue(under)) : under;
            EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF);
        }
    release(100);
    EXPECT_FALSE(band->isVisible());
}
