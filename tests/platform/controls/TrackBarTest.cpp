/*
 * Tests a TTrackBar over -127..127 driven by keys, mouse drags, channel clicks and code. The
 * TrackBarKeys fixture records every position that OnChange reports in positions, and its key
 * helper sends one key event straight to the track bar's widget. User input reports on press and
 * again on release, while SetPosition from code reports nothing.
 */
#include "platform/controls/TPanel.h"
#include "platform/controls/TTrackBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct TrackBarKeys : testing::Test {
    void SetUp() override
    {
        owner = new TPanel(nullptr);
        owner->SetBounds(0, 0, 200, 30);
        track = new TTrackBar(owner);
        track->SetParent(owner);
        track->SetBounds(0, 0, 116, 14);
        track->SetMin(-127);
        track->SetMax(127);
        track->SetPosition(0);
        // Each OnChange call appends the position at that moment, so repeated reports of one value
        // show up as repeated entries.
        track->OnChange = [this](TObject*) { positions.push_back(track->Position()); };
    }
    void TearDown() override { delete owner; }

    void key(QEvent::Type type, int code)
    {
        QKeyEvent event(type, code, Qt::NoModifier);
        QApplication::sendEvent(track->Widget(), &event);
    }

    TPanel* owner = nullptr;
    TTrackBar* track = nullptr;
    std::vector<int> positions;
};

} // namespace

TEST_F(TrackBarKeys, EachKeyMovesAndReportsOnPressAndAgainOnRelease)
{
    // Left and Up step down by 1, Right and Down step up by 1, PageUp and PageDown step by 2, and
    // Home and End jump to the ends. At an end the position is clamped, e.g. 126 + 2 gives 127,
    // and both reports still arrive.
    const struct {
        const char* name;
        int start;
        int key;
        int expected;
    } table[] = {
        {"left", 0, Qt::Key_Left, -1},       {"up", 0, Qt::Key_Up, -1},
        {"right", 0, Qt::Key_Right, 1},      {"down", 0, Qt::Key_Down, 1},
        {"page up", 0, Qt::Key_PageUp, -2},  {"page down", 0, Qt::Key_PageDown, 2},
        {"home", 5, Qt::Key_Home, -127},     {"end", 5, Qt::Key_End, 127},
        {"left at min", -127, Qt::Key_Left, -127}, {"page down near max", 126, Qt::Key_PageDown, 127},
        {"end at max", 127, Qt::Key_End, 127},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        track->SetPosition(row.start);
        // positions is cleared after SetPosition, so each row sees only its own key's reports.
        positions.clear();
        key(QEvent::KeyPress, row.key);
        key(QEvent::KeyRelease, row.key);
        EXPECT_EQ(track->Position(), row.expected);
        EXPECT_EQ(positions, (std::vector<int>{row.expected, row.expected}));
    }
}

TEST_F(TrackBarKeys, OtherKeysAndSettingFromCodeReportNothing)
{
    key(QEvent::KeyPress, Qt::Key_A);
    key(QEvent::KeyRelease, Qt::Key_A);
    track->SetPosition(50);
    // 1000 is clamped to the maximum, 127, without a report.
    track->SetPosition(1000);
    EXPECT_EQ(track->Position(), 127);
    EXPECT_TRUE(positions.empty());
}

TEST_F(TrackBarKeys, ThumbDragReportsEveryStepAndTheEnd)
{
    const TRect thumb = track->ThumbRect();
    // y is the thumb's vertical middle, so every mouse event lands in its row.
    const int y = (thumb.Top + thumb.Bottom) / 2;
    auto mouse = [&](QEvent::Type type, int x) {
        QMouseEvent event(type, QPointF(x, y), track->Widget()->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(track->Widget(), &event);
    };
    const int centre = track->PositionToPixel(0);
    // Pressing at position 0's pixel grabs the thumb. Moving to 60 twice, then to 10000 past the
    // end, drags it to 127.
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseMove, track->PositionToPixel(60));
    mouse(QEvent::MouseMove, track->PositionToPixel(60));
    mouse(QEvent::MouseMove, 10000);
    mouse(QEvent::MouseButtonRelease, 10000);
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(positions.back(), 127);
    // The last two reports are both 127: the final move and the release.
    EXPECT_EQ(positions[positions.size() - 2], 127) << "the end of the drag is reported too";
    EXPECT_EQ(track->Position(), 127);
}

TEST_F(TrackBarKeys, ClickOnTheChannelMovesOnePageTowardIt)
{
    const TRect thumb = track->ThumbRect();
    const int y = (thumb.Top + thumb.Bottom) / 2;
    // Width - 3 is near the right end, on the channel right of the thumb at 0, so the click moves
    // one page of 2 toward it. Press and release each report 2.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(track->Width() - 3, y), QPointF(), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(track->Widget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(track->Width() - 3, y), QPointF(), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(track->Widget(), &release);
    EXPECT_EQ(track->Position(), 2);
    EXPECT_EQ(positions, (std::vector<int>{2, 2}));
}

TEST(TrackBarGeometry, PixelsAndPositionsRoundTripAcrossTheRange)
{
    TPanel owner(nullptr);
    auto* track = new TTrackBar(&owner);
    track->SetParent(&owner);
    track->SetBounds(0, 0, 116, 14);
    track->SetMin(-127);
    track->SetMax(127);
    for (int p : {-127, -64, -1, 0, 1, 64, 127}) {
        SCOPED_TRACE(p);
        const int pixel = track->PositionToPixel(p);
        // Converting a position to a pixel and back may be off by one at most, because of rounding
        // to whole pixels.
        EXPECT_NEAR(track->PixelToPosition(pixel), p, 1);
    }
    // Higher positions lie further right.
    EXPECT_LT(track->PositionToPixel(-127), track->PositionToPixel(127));
}
