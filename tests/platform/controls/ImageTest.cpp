/*
 * Checks how a TImage inside a panel places, paints and sizes its picture. The ImagePane fixture
 * puts a centring image with a 5-pixel margin into a 261x238 panel. Each test swaps in a new
 * graphic through Picture()->SetGraphic and then reads back one of: the destination rectangle, a
 * grabbed screenshot, the image's bounds, or how often drawing was attempted. BrokenGraphic is a
 * picture whose Draw always throws, so the last test can count drawing attempts and reported
 * errors.
 */
#include "platform/base/Exceptions.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/controls/TImage.h"
#include "platform/controls/TPanel.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TPicture.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a w x h bitmap filled with one colour; the fill rectangle Rect(0, 0, w, h) matches the
// size set just before it.
std::unique_ptr<TBitmap> solidBitmap(int w, int h, TColor color)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    bitmap->Canvas()->Brush()->SetColor(color);
    bitmap->Canvas()->FillRect(Rect(0, 0, w, h));
    return bitmap;
}

// A picture that cannot be drawn, like an icon whose image fails to decode.
class BrokenGraphic : public TGraphic {
public:
    bool Empty() const override { return false; }
    int Width() const override { return 10; }
    int Height() const override { return 10; }
    void LoadFromBytes(std::span<const std::uint8_t>) override {}
    std::vector<std::uint8_t> SaveToBytes() const override { return {}; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<BrokenGraphic>(); }
    int draws = 0;

protected:
    // Counts the attempt before throwing, so the test can tell how many times drawing was tried.
    void Draw(TCanvas*, const TRect&) override
    {
        ++draws;
        throw EInvalidGraphic("Icon image is not valid");
    }
};

struct ImagePane : testing::Test {
    void SetUp() override
    {
        // The image at (5,5) with size 251x228 leaves 5 pixels on every side of the 261x238 panel.
        // Only the panel is deleted in TearDown; the image is created with the panel passed to its
        // constructor.
        panel = new TPanel(nullptr);
        panel->SetBounds(0, 0, 261, 238);
        image = new TImage(panel);
        image->SetParent(panel);
        image->SetBounds(5, 5, 251, 228);
        image->SetCenter(true);
    }
    void TearDown() override { delete panel; }

    TPanel* panel = nullptr;
    TImage* image = nullptr;
};

} // namespace

// Each offset is (image size - picture size) / 2 with C++ truncation toward zero. For example,
// 251-240 = 11 gives 5 and 228-180 = 48 gives 24, so the result is Rect(5,24,245,204). A 260-wide
// picture gives (251-260)/2 = -4, not -5.
TEST_F(ImagePane, CentresWithQuotientsTruncatedTowardZero)
{
    const struct {
        int w, h;
        TRect dest;
    } table[] = {
        {240, 180, Rect(5, 24, 245, 204)},     // the default picture
        {250, 227, Rect(0, 0, 250, 227)},      // odd margins round down
        {260, 230, Rect(-4, -1, 256, 229)},    // larger: cut off evenly, -9/2 is -4
        {254, 231, Rect(-1, -1, 253, 230)},    // -3/2 is -1, not -2
        {251, 228, Rect(0, 0, 251, 228)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
        image->Picture()->SetGraphic(solidBitmap(row.w, row.h, clRed));
        EXPECT_EQ(image->DestRect(), row.dest);
    }
}

TEST_F(ImagePane, PaintsTheBitmapOpaqueOnTheFaceColour)
{
    image->Picture()->SetGraphic(solidBitmap(240, 180, clPurple));
    auto* bitmap = dynamic_cast<TBitmap*>(image->Picture()->Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(bitmap->Transparent());
    panel->Widget()->show();
    // Pixels (5,24) and (244,203) are the first and last inside the destination rectangle, since
    // Right and Bottom are exclusive. (4,24) lies one pixel left of it and must show the panel
    // face. Masking with 0xFFFFFF drops the alpha byte.
    const QImage shot = image->Widget()->grab().toImage();
    EXPECT_EQ(shot.pixel(5, 24) & 0xFFFFFF, 0x800080u);
    EXPECT_EQ(shot.pixel(244, 203) & 0xFFFFFF, 0x800080u);
    const TColor face = ColorToRGB(clBtnFace);
    // Packs the face colour's components as 0xRRGGBB so they compare with the masked pixel.
    EXPECT_EQ(shot.pixel(4, 24) & 0xFFFFFF, (std::uint32_t(redOf(face)) << 16) | (greenOf(face) << 8) | blueOf(face));
}

TEST_F(ImagePane, AutoSizeFollowsThePictureUntilAlignmentOverrides)
{
    image->SetAutoSize(true);
    image->Picture()->SetGraphic(solidBitmap(40, 30, clRed));
    EXPECT_EQ(image->Width(), 40);
    EXPECT_EQ(image->Height(), 30);
    // Once the image is aligned to the client area, the new 50x20 picture no longer sets its size;
    // the bounds follow the panel's align rect instead.
    image->SetAlign(TAlign::alClient);
    image->Picture()->SetGraphic(solidBitmap(50, 20, clRed));
    EXPECT_EQ(image->BoundsRect(), panel->AlignRect());
}

TEST_F(ImagePane, APictureThatFailsToDrawIsReportedOnce)
{
    int reports = 0;
    // The handler swapped in here counts reports and checks that each one carries EInvalidGraphic.
    // The previous handler is put back at the end.
    const ExceptionHandler previous = setExceptionHandler([&](std::exception_ptr error) {
        ++reports;
        EXPECT_THROW(std::rethrow_exception(error), EInvalidGraphic);
    });
    auto broken = std::make_unique<BrokenGraphic>();
    BrokenGraphic* graphic = broken.get();
    image->Picture()->SetGraphic(std::move(broken));
    panel->Widget()->show();
    // Three grabs with event processing in between. Expecting one draw and one report shows the
    // image does not retry a picture that failed to draw.
    for (int i = 0; i < 3; ++i) {
        image->Widget()->grab();
        QApplication::processEvents();
    }
    EXPECT_EQ(graphic->draws, 1);
    EXPECT_EQ(reports, 1);
    setExceptionHandler(previous);
}
