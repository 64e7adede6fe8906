#include "platform/metafile/gdi/GdiDevice.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
constexpr QRgb red = 0xFFFF0000;
constexpr QRgb blue = 0xFF0000FF;

constexpr ColorRef redRef = 0x0000FF;
constexpr ColorRef blueRef = 0xFF0000;

// The bounding box of pixels that are not white; empty when everything is white.
QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != white)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A white 40 x 40 image with a device on it; the device starts with the stock black pen and
// white brush like a fresh device context.
class GdiDeviceTest : public testing::Test {
protected:
    GdiDeviceTest() : image(40, 40, QImage::Format_RGB32)
    {
        image.fill(white);
        device = std::make_unique<GdiDevice>(image);
        device->setObjectTableSize(16);
    }

    QRgb at(int x, int y) const { return image.pixel(x, y); }

    // How many pixels of the rectangle (right and bottom exclusive) have the colour.
    int count(int left, int top, int right, int bottom, QRgb color) const
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += image.pixel(x, y) == color;
        return n;
    }

    int countAll(QRgb color) const { return count(0, 0, image.width(), image.height(), color); }

    QRect inked() const { return inkBox(image); }

    void usePen(ColorRef color, std::uint32_t style = gdi::PsSolid, double width = 0)
    {
        GdiPen pen;
        pen.color = color;
        pen.style = style;
        pen.width = width;
        ASSERT_TRUE(device->storeObject(1, pen));
        ASSERT_TRUE(device->selectObject(1));
    }

    void useBrush(ColorRef color)
    {
        GdiBrush brush;
        brush.color = color;
        ASSERT_TRUE(device->storeObject(2, brush));
        ASSERT_TRUE(device->selectObject(2));
    }

    void fillAll(ColorRef color)
    {
        useBrush(color);
        device->patBlt(QRectF(0, 0, 40, 40), gdi::PatCopy);
    }

    QImage image;
    std::unique_ptr<GdiDevice> device;
};

TEST_F(GdiDeviceTest, RectangleLeavesRightAndBottomEdgeOut)
{
    usePen(0);
    useBrush(redRef);
    device->rectangle(QRectF(QPointF(2, 2), QPointF(8, 8)));
    EXPECT_EQ(inked(), QRect(QPoint(2, 2), QPoint(7, 7)));
    EXPECT_EQ(count(2, 2, 8, 3, black), 6);      // top border
    EXPECT_EQ(count(7, 2, 8, 8, black), 6);      // right border on column 7
    EXPECT_EQ(count(3, 3, 7, 7, red), 16);       // inside

    // Corners given in any order make the same rectangle.
    image.fill(white);
    device->rectangle(QRectF(QPointF(8, 8), QPointF(2, 2)));
    EXPECT_EQ(inked(), QRect(QPoint(2, 2), QPoint(7, 7)));
}

TEST_F(GdiDeviceTest, FreshDeviceDrawsWithBlackPenAndWhiteBrush)
{
    image.fill(blue);
    device->rectangle(QRectF(0, 0, 10, 10));
    EXPECT_EQ(at(0, 0), black);
    EXPECT_EQ(at(5, 5), white);
    EXPECT_EQ(at(10, 10), blue);
}

TEST_F(GdiDeviceTest, RectangleWithNullPenFillsOnePixelLess)
{
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    useBrush(redRef);
    device->rectangle(QRectF(QPointF(2, 2), QPointF(8, 8)));
    EXPECT_EQ(inked(), QRect(QPoint(2, 2), QPoint(6, 6)));
    EXPECT_EQ(countAll(red), 25);
}

TEST_F(GdiDeviceTest, NullBrushAndNullPenDrawNothing)
{
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullBrush));
    device->rectangle(QRectF(2, 2, 20, 20));
    device->ellipse(QRectF(2, 2, 20, 20));
    const std::array<QPointF, 3> triangle{QPointF(1, 1), QPointF(30, 1), QPointF(1, 30)};
    device->polygon(triangle);
    EXPECT_TRUE(inked().isEmpty());
}

TEST_F(GdiDeviceTest, LineToLeavesOutTheLastPixelAndMovesTheCurrentPosition)
{
    usePen(redRef);
    device->moveTo(2, 5);
    device->lineTo(10, 5);
    EXPECT_EQ(inked(), QRect(QPoint(2, 5), QPoint(9, 5)));
    EXPECT_EQ(device->currentPosition(), QPointF(10, 5));
    device->lineTo(10, 9);
    EXPECT_EQ(at(10, 5), red);
    EXPECT_EQ(at(10, 9), white);
}

struct MappingCase {
    const char* name;
    std::function<void(GdiDevice&)> setUp;
    QPointF logical;
    QPoint pixel;
};

TEST_F(GdiDeviceTest, MappingModesPlacePointsWhereExpected)
{
    const MappingCase cases[] = {
        {"text with origins",
         [](GdiDevice& d) {
             d.setWindowOrg(10, 10);
             d.setViewportOrg(3, 4);
         },
         {12, 15}, {5, 9}},
        {"anisotropic", [](GdiDevice& d) {
             d.setMapMode(gdi::MmAnisotropic);
             d.setWindowExt(100, 200);
             d.setViewportExt(20, 20);
         },
         {50, 100}, {10, 10}},
        {"anisotropic flipped y", [](GdiDevice& d) {
             d.setMapMode(gdi::MmAnisotropic);
             d.setWindowExt(10, -10);
             d.setViewportExt(10, 10);
             d.setViewportOrg(0, 30);
         },
         {5, 5}, {5, 25}},
        // Isotropic keeps the smaller of the two scales for both axes.
        {"isotropic", [](GdiDevice& d) {
             d.setMapMode(gdi::MmIsotropic);
             d.setWindowExt(100, 100);
             d.setViewportExt(40, 20);
         },
         {50, 50}, {10, 10}},
        // 10 pixels per millimetre: one tenth of a millimetre per pixel; y grows upwards.
        {"lometric", [](GdiDevice& d) {
             d.setReferenceDevice(1000, 1000, 100, 100);
             d.setMapMode(gdi::MmLoMetric);
         },
         {7, -3}, {7, 3}},
        {"himetric", [](GdiDevice& d) {
             d.setReferenceDevice(1000, 1000, 100, 100);
             d.setMapMode(gdi::MmHiMetric);
         },
         {70, -30}, {7, 3}},
        {"loenglish", [](GdiDevice& d) {
             d.setReferenceDevice(100, 100, 25.4, 25.4);   // 100 pixels per inch
             d.setMapMode(gdi::MmLoEnglish);
         },
         {12, -20}, {12, 20}},
        {"hienglish", [](GdiDevice& d) {
             d.setReferenceDevice(100, 100, 25.4, 25.4);
             d.setMapMode(gdi::MmHiEnglish);
         },
         {120, -200}, {12, 20}},
        {"twips", [](GdiDevice& d) {
             d.setReferenceDevice(144, 144, 25.4, 25.4);   // 10 twips per pixel
             d.setMapMode(gdi::MmTwips);
         },
         {120, -200}, {12, 20}},
        // Extents are ignored outside the isotropic and anisotropic modes.
        {"text ignores extents", [](GdiDevice& d) {
             d.setWindowExt(100, 100);
             d.setViewportExt(10, 10);
         },
         {20, 20}, {20, 20}},
        {"scaled extents", [](GdiDevice& d) {
             d.setMapMode(gdi::MmAnisotropic);
             d.scaleViewportExt(4, 1, 2, 1);
             d.scaleWindowExt(1, 2, 1, 1);
         },
         {2, 3}, {16, 6}},
        {"offset origins", [](GdiDevice& d) {
             d.offsetWindowOrg(5, 5);
             d.offsetViewportOrg(2, 1);
         },
         {10, 10}, {7, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.reset();             // one painter per image at a time
        image.fill(white);
        GdiDevice d(image);
        c.setUp(d);
        d.setPixel(c.logical.x(), c.logical.y(), redRef);
        EXPECT_EQ(inked(), QRect(c.pixel, QSize(1, 1)));
    }
}

TEST_F(GdiDeviceTest, ZeroExtentsAndDenominatorsAreRefused)
{
    device->setMapMode(gdi::MmAnisotropic);
    EXPECT_FALSE(device->setWindowExt(0, 10));
    EXPECT_FALSE(device->setViewportExt(10, 0));
    EXPECT_FALSE(device->scaleWindowExt(1, 0, 1, 1));
    EXPECT_FALSE(device->scaleViewportExt(1, 1, 1, 0));
    EXPECT_FALSE(device->scaleViewportExt(0, 1, 1, 1));     // would make an extent zero
    EXPECT_FALSE(device->setWorldTransform(QTransform(0, 0, 0, 0, 1, 1)));
    EXPECT_FALSE(device->modifyWorldTransform(QTransform(1, 2, 2, 4, 0, 0), gdi::MwtLeftMultiply));
    device->setPlaybackFrame(QRectF(0, 0, 0, 10), QRect(0, 0, 40, 40));
    EXPECT_EQ(device->logicalToPixel(), QTransform());
    device->setPixel(3, 4, redRef);
    EXPECT_EQ(inked(), QRect(3, 4, 1, 1));
}

TEST_F(GdiDeviceTest, PlaybackFrameStretchesAndClipsToTarget)
{
    device->setPlaybackFrame(QRectF(0, 0, 100, 100), QRect(10, 10, 20, 20));
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    useBrush(redRef);
    device->rectangle(QRectF(QPointF(-50, -50), QPointF(55, 55)));
    // Logical 0..55 ends at pixel 21 (less one for the missing pen); nothing escapes the
    // target's top-left corner.
    EXPECT_EQ(inked(), QRect(QPoint(10, 10), QPoint(19, 19)));
}

TEST_F(GdiDeviceTest, WorldTransformMultipliesOnTheRequestedSide)
{
    const QTransform translate = QTransform::fromTranslate(10, 0);
    const QTransform scale = QTransform::fromScale(2, 2);
    struct Case {
        const char* name;
        int mode;
        QPoint pixel;
    } cases[] = {
        {"left multiply scales first", gdi::MwtLeftMultiply, {12, 2}},
        {"right multiply translates first", gdi::MwtRightMultiply, {22, 2}},
        {"set replaces", gdi::MwtSet, {2, 2}},
        {"identity resets", gdi::MwtIdentity, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image.fill(white);
        ASSERT_TRUE(device->setWorldTransform(translate));
        ASSERT_TRUE(device->modifyWorldTransform(scale, c.mode));
        device->setPixel(1, 1, redRef);
        EXPECT_EQ(inked(), QRect(c.pixel, QSize(1, 1)));
    }
}

TEST_F(GdiDeviceTest, RestoreDcByRelativeAndAbsoluteLevel)
{
    device->setTextColor(1);
    ASSERT_TRUE(device->saveDC());                 // level 1 holds colour 1
    device->setViewportOrg(5, 5);
    device->setTextColor(2);
    ASSERT_TRUE(device->saveDC());                 // level 2 holds colour 2
    device->setViewportOrg(9, 9);
    ASSERT_TRUE(device->saveDC());                 // level 3
    EXPECT_EQ(device->saveDepth(), 3);

    // Out of range or zero levels change nothing.
    EXPECT_FALSE(device->restoreDC(-4));
    EXPECT_FALSE(device->restoreDC(4));
    EXPECT_FALSE(device->restoreDC(0));
    EXPECT_EQ(device->saveDepth(), 3);
    EXPECT_EQ(device->logicalToPixel().map(QPointF(0, 0)), QPointF(9, 9));

    EXPECT_TRUE(device->restoreDC(-2));            // back to level 2's state
    EXPECT_EQ(device->saveDepth(), 1);
    EXPECT_EQ(device->logicalToPixel().map(QPointF(0, 0)), QPointF(5, 5));
    EXPECT_TRUE(device->restoreDC(1));
    EXPECT_EQ(device->saveDepth(), 0);
    EXPECT_EQ(device->logicalToPixel().map(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_FALSE(device->restoreDC(-1));
}

TEST_F(GdiDeviceTest, SaveDcStackIsBounded)
{
    for (int i = 0; i < GdiDevice::maxSaveDepth; ++i)
        ASSERT_TRUE(device->saveDC());
    EXPECT_FALSE(device->saveDC());
    EXPECT_EQ(device->saveDepth(), GdiDevice::maxSaveDepth);
}

TEST_F(GdiDeviceTest, RestoreDcBringsBackClipAndObjects)
{
    usePen(redRef);
    ASSERT_TRUE(device->saveDC());
    device->intersectClipRect(QRectF(QPointF(0, 0), QPointF(5, 5)));
    usePen(blueRef);
    ASSERT_TRUE(device->restoreDC(-1));
    device->moveTo(0, 20);
    device->lineTo(30, 20);
    EXPECT_EQ(count(0, 20, 30, 21, red), 30);
}

TEST_F(GdiDeviceTest, ObjectTableChecksIndices)
{
    GdiPen pen;
    EXPECT_FALSE(device->storeObject(0, pen));          // slot 0 is reserved
    EXPECT_FALSE(device->storeObject(16, pen));         // past the table
    EXPECT_FALSE(device->selectObject(7));              // empty slot
    EXPECT_FALSE(device->selectObject(1000000));
    EXPECT_FALSE(device->deleteObject(1000000));
    EXPECT_FALSE(device->deleteObject(gdi::stockObjectFlag | gdi::BlackPen));
    EXPECT_FALSE(device->selectObject(gdi::stockObjectFlag | 9));   // no stock object 9
    EXPECT_EQ(device->object(3), nullptr);

    // WMF-style creation takes the lowest free slot and reuses deleted ones.
    device->setObjectTableSize(3);
    EXPECT_EQ(device->addObject(pen), 0u);
    EXPECT_EQ(device->addObject(pen), 1u);
    EXPECT_EQ(device->addObject(pen), 2u);
    EXPECT_EQ(device->addObject(pen), std::nullopt);
    EXPECT_TRUE(device->deleteObject(1));
    EXPECT_EQ(device->addObject(GdiBrush{}), 1u);
    EXPECT_NE(std::get_if<GdiBrush>(device->object(1)), nullptr);

    // Freed slots come back lowest first, slots that records filled by index are passed over,
    // and a new table size starts empty.
    device->setObjectTableSize(6);
    EXPECT_EQ(device->object(1), nullptr);
    EXPECT_TRUE(device->storeObject(1, pen));
    EXPECT_EQ(device->addObject(pen), 0u);
    EXPECT_EQ(device->addObject(pen), 2u);
    EXPECT_EQ(device->addObject(pen), 3u);
    EXPECT_TRUE(device->storeObject(4, pen));
    for (std::uint32_t slot : {3u, 0u, 2u})
        EXPECT_TRUE(device->deleteObject(slot));
    EXPECT_TRUE(device->storeObject(2, pen));
    EXPECT_EQ(device->addObject(pen), 0u);
    EXPECT_EQ(device->addObject(pen), 3u);
    EXPECT_EQ(device->addObject(pen), 5u);
    EXPECT_EQ(device->addObject(pen), std::nullopt);
}

TEST_F(GdiDeviceTest, DeletingTheSelectedPenKeepsDrawingWithIt)
{
    usePen(redRef);
    ASSERT_TRUE(device->deleteObject(1));
    EXPECT_EQ(device->object(1), nullptr);
    device->moveTo(0, 3);
    device->lineTo(10, 3);
    EXPECT_EQ(count(0, 3, 10, 4, red), 10);
}

TEST_F(GdiDeviceTest, ClipIntersectAndExclude)
{
    device->intersectClipRect(QRectF(QPointF(5, 5), QPointF(15, 15)));
    device->excludeClipRect(QRectF(QPointF(8, 8), QPointF(10, 10)));
    fillAll(redRef);
    EXPECT_EQ(inked(), QRect(QPoint(5, 5), QPoint(14, 14)));
    EXPECT_EQ(countAll(red), 100 - 4);
    EXPECT_EQ(at(8, 8), white);
    EXPECT_EQ(at(10, 10), red);

    // Moving the clip takes logical units; resetting it frees the whole picture.
    image.fill(white);
    device->offsetClipRegion(20, 0);
    fillAll(redRef);
    EXPECT_EQ(inked(), QRect(QPoint(25, 5), QPoint(34, 14)));
    device->resetClip();
    fillAll(redRef);
    EXPECT_EQ(countAll(red), 1600);
}

TEST_F(GdiDeviceTest, ClipRectanglesFollowTheWorldTransform)
{
    // A quarter turn about the origin, then moved right: logical x runs down the image.
    ASSERT_TRUE(device->setWorldTransform(QTransform(0, 1, -1, 0, 30, 0)));
    device->intersectClipRect(QRectF(QPointF(0, 0), QPointF(20, 10)));
    ASSERT_TRUE(device->modifyWorldTransform(QTransform(), gdi::MwtIdentity));
    fillAll(redRef);
    EXPECT_EQ(inked(), QRect(QPoint(20, 0), QPoint(29, 19)));
}

TEST_F(GdiDeviceTest, ClipRegionModes)
{
    GdiRegion left{{QRect(0, 0, 20, 40)}};
    GdiRegion top{{QRect(0, 0, 40, 20)}};
    struct Case {
        int mode;
        int expectedRed;
    } cases[] = {
        {gdi::RgnAnd, 400}, {gdi::RgnOr, 1200}, {gdi::RgnXor, 800}, {gdi::RgnDiff, 400}, {gdi::RgnCopy, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        image.fill(white);
        ASSERT_TRUE(device->selectClipRegionDevice(left, gdi::RgnCopy));
        ASSERT_TRUE(device->selectClipRegionDevice(top, c.mode));
        fillAll(redRef);
        EXPECT_EQ(countAll(red), c.expectedRed);
    }
    EXPECT_FALSE(device->selectClipRegionDevice(top, 9));
    // An empty region with RgnCopy removes the clip.
    ASSERT_TRUE(device->selectClipRegionDevice(GdiRegion{}, gdi::RgnCopy));
    fillAll(redRef);
    EXPECT_EQ(countAll(red), 1600);
}

TEST_F(GdiDeviceTest, MetaRegionStaysWhenClipIsReset)
{
    device->intersectClipRect(QRectF(QPointF(0, 0), QPointF(10, 10)));
    device->setMetaRegion();
    device->resetClip();
    fillAll(redRef);
    EXPECT_EQ(inked(), QRect(0, 0, 10, 10));
}

TEST_F(GdiDeviceTest, Rop2XorTwiceRestoresAndNopDrawsNothing)
{
    fillAll(0x336699);
    const QImage before = image.copy();
    usePen(0xFFFFFF);
    ASSERT_TRUE(device->setRop2(gdi::R2XorPen));
    device->moveTo(0, 5);
    device->lineTo(30, 5);
    EXPECT_EQ(at(3, 5), qRgb(0x99 ^ 0xFF, 0x66 ^ 0xFF, 0x33 ^ 0xFF));
    device->moveTo(0, 5);
    device->lineTo(30, 5);
    EXPECT_EQ(image, before);

    ASSERT_TRUE(device->setRop2(gdi::R2Nop));
    device->rectangle(QRectF(0, 0, 30, 30));
    EXPECT_EQ(image, before);
    device->setPixel(1, 1, redRef);                 // SetPixel ignores the mix mode
    EXPECT_EQ(at(1, 1), red);
    EXPECT_FALSE(device->setRop2(0));
    EXPECT_FALSE(device->setRop2(17));
}

TEST_F(GdiDeviceTest, Rop2ModesOnPenColour)
{
    // Destination 0x336699 (as RGB), pen 0x0F0F0F.
    const QRgb dst = qRgb(0x99, 0x66, 0x33);
    const std::uint32_t pen = 0x0F0F0F;
    struct Case {
        int mode;
        std::uint32_t expected;     // 0xRRGGBB
    } cases[] = {
        {gdi::R2Black, 0x000000},
        {gdi::R2White, 0xFFFFFF},
        {gdi::R2CopyPen, pen},
        {gdi::R2Not, ~dst & 0xFFFFFF},
        {gdi::R2MaskPen, dst & pen & 0xFFFFFF},
        {gdi::R2MergePen, (dst | pen) & 0xFFFFFF},
        {gdi::R2NotCopyPen, ~pen & 0xFFFFFF},
        {gdi::R2NotXorPen, ~(dst ^ pen) & 0xFFFFFF},
    };
    usePen(pen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        image.fill(dst);
        ASSERT_TRUE(device->setRop2(c.mode));
        device->moveTo(0, 5);
        device->lineTo(10, 5);
        EXPECT_EQ(at(4, 5) & 0xFFFFFF, c.expected);
        EXPECT_EQ(at(4, 6), dst);
    }
}

// Rectangles fill by their own row loop; every mix mode must give what the same area drawn as
// a polygon gives, inside a clip with a hole, over a background of varied colours.
TEST_F(GdiDeviceTest, Rop2ModesFillRectanglesAsPolygons)
{
    const auto background = [this] {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 6, y * 6, (x * y) & 0xFF));
    };
    const auto drawWith = [&](int mode, bool asPolygon) {
        background();
        device->resetClip();
        device->intersectClipRect(QRectF(2, 2, 36, 36));
        device->excludeClipRect(QRectF(10, 10, 5, 5));
        useBrush(0x5A3CC3);
        usePen(0, gdi::PsNull);
        EXPECT_TRUE(device->setRop2(mode));
        if (asPolygon) {
            // Without a pen a rectangle leaves out its last column and row.
            const std::array<QPointF, 4> corners{QPointF(5, 4), QPointF(30, 4), QPointF(30, 31), QPointF(5, 31)};
            device->polygon(corners);
        } else {
            device->rectangle(QRectF(QPointF(5, 4), QPointF(31, 32)));
        }
        return image.copy();
    };
    for (int mode = gdi::R2Black; mode <= gdi::R2White; ++mode) {
        SCOPED_TRACE(mode);
        const QImage rectangle = drawWith(mode, false);
        const QImage polygon = drawWith(mode, true);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(rectangle.pixel(x, y), polygon.pixel(x, y)) << x << "," << y;
    }
}

TEST_F(GdiDeviceTest, DashedPenLeavesGapsOrFillsThemWithBackground)
{
    usePen(redRef, gdi::PsDot);
    device->setBkColor(blueRef);
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));
    device->moveTo(0, 2);
    device->lineTo(30, 2);
    const int dots = count(0, 2, 30, 3, red);
    EXPECT_GT(dots, 5);
    EXPECT_LT(dots, 25);
    EXPECT_EQ(count(0, 2, 30, 3, blue), 0);

    ASSERT_TRUE(device->setBkMode(gdi::Opaque));
    device->moveTo(0, 4);
    device->lineTo(30, 4);
    EXPECT_EQ(count(0, 4, 30, 5, red) + count(0, 4, 30, 5, blue), 30);
}

TEST_F(GdiDeviceTest, WidePenScalesWithMapping)
{
    device->setMapMode(gdi::MmAnisotropic);
    device->setWindowExt(10, 10);
    device->setViewportExt(20, 20);
    usePen(redRef, gdi::PsSolid, 3);          // 6 pixels wide after mapping
    device->moveTo(2, 10);
    device->lineTo(15, 10);
    const QRect box = inked();
    EXPECT_GE(box.height(), 5);
    EXPECT_LE(box.height(), 7);
}

TEST_F(GdiDeviceTest, HatchedBrushBackgroundFollowsBkMode)
{
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    GdiBrush hatch;
    hatch.style = gdi::BsHatched;
    hatch.hatch = gdi::HsCross;
    hatch.color = redRef;
    ASSERT_TRUE(device->storeObject(3, hatch));
    ASSERT_TRUE(device->selectObject(3));
    device->setBkColor(blueRef);
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));
    device->rectangle(QRectF(0, 0, 17, 17));
    EXPECT_GT(count(0, 0, 16, 16, red), 0);
    EXPECT_EQ(count(0, 0, 16, 16, blue), 0);
    EXPECT_GT(count(0, 0, 16, 16, white), 0);

    ASSERT_TRUE(device->setBkMode(gdi::Opaque));
    device->rectangle(QRectF(0, 0, 17, 17));
    EXPECT_EQ(count(0, 0, 16, 16, red) + count(0, 0, 16, 16, blue), 256);
}

TEST_F(GdiDeviceTest, PathsFillStrokeAndClip)
{
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    useBrush(redRef);
    device->beginPath();
    device->moveTo(10, 10);
    device->lineTo(20, 10);
    device->lineTo(20, 20);
    device->lineTo(10, 20);
    device->closeFigure();
    device->endPath();
    EXPECT_TRUE(inked().isEmpty());                 // nothing draws while the path is built
    device->fillPath();
    EXPECT_EQ(inked(), QRect(10, 10, 10, 10));

    // The path is used up; a second fill has nothing to draw.
    image.fill(white);
    device->fillPath();
    EXPECT_TRUE(inked().isEmpty());

    // As a clip, the path limits later drawing.
    device->beginPath();
    device->rectangle(QRectF(QPointF(0, 0), QPointF(6, 6)));
    device->endPath();
    ASSERT_TRUE(device->selectClipPath(gdi::RgnCopy));
    fillAll(blueRef);
    EXPECT_EQ(inked(), QRect(0, 0, 5, 5));

    // An aborted path leaves nothing behind.
    device->resetClip();
    image.fill(white);
    device->beginPath();
    device->rectangle(QRectF(0, 0, 10, 10));
    device->abortPath();
    device->fillPath();
    EXPECT_TRUE(inked().isEmpty());
}

// A square stroked by a wide pen with flat caps and mitre joins, as a closed figure that may
// start and end with lines of no length and have straight curves for sides (as some writers
// put them), at a scale that puts its corners between pixels: every corner is mitred whole.
TEST(GdiDevicePaths, LinesOfNoLengthAndStraightCurvesLeaveTheJoinsWhole)
{
    using Points = std::vector<QPointF>;
    // Two pixels to three units: the square's corners fall at 13.3 and 53.3 pixels.
    const QPointF a(20, 80), b(80, 80), c(80, 20), d(20, 20);
    const auto lines = [](const Points& points) {
        return [points](GdiDevice& device) {
            device.moveTo(points[0].x(), points[0].y());
            device.polylineTo(std::span(points).subspan(1));
        };
    };
    // Each side a curve whose first control point is on its start and second on its end.
    const auto curves = [&](bool zeroLengthEnds) {
        return [=](GdiDevice& device) {
            device.moveTo(a.x(), a.y());
            const Points zero{a};
            if (zeroLengthEnds)
                device.polylineTo(zero);
            const Points sides{a, b, b, b, c, c, c, d, d, d, a, a};
            device.polyBezierTo(sides);
            if (zeroLengthEnds)
                device.polylineTo(zero);
        };
    };
    struct Case {
        const char* name;
        std::function<void(GdiDevice&)> figure;
    };
    const Case cases[] = {
        {"lines", lines({a, b, c, d, a})},
        {"lines of no length at both ends", lines({a, a, b, c, d, a, a})},
        {"a line of no length in the middle", lines({a, b, b, c, d, a})},
        {"straight curves", curves(false)},
        {"straight curves between lines of no length", curves(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(70, 70, QImage::Format_RGB32);
        image.fill(white);
        GdiDevice device(image);
        device.setObjectTableSize(4);
        ASSERT_TRUE(device.setMapMode(gdi::MmAnisotropic));
        ASSERT_TRUE(device.setWindowExt(300, 300));
        ASSERT_TRUE(device.setViewportExt(200, 200));
        GdiPen pen;
        pen.style = gdi::PsGeometric | gdi::PsEndCapFlat | gdi::PsJoinMiter;
        pen.width = 9;
        pen.color = redRef;
        pen.extended = true;
        ASSERT_TRUE(device.storeObject(1, pen));
        ASSERT_TRUE(device.selectObject(1));
        device.beginPath();
        c.figure(device);
        device.closeFigure();
        device.endPath();
        device.strokePath();
        // The corner pixels of the mitred square, three pixels out from its sides.
        for (const QPoint corner : {QPoint(10, 10), QPoint(55, 10), QPoint(10, 55), QPoint(55, 55)})
            EXPECT_EQ(image.pixel(corner), red) << corner.x() << "," << corner.y();
        EXPECT_EQ(image.pixel(8, 8), white);
        EXPECT_EQ(image.pixel(33, 33), white);
    }
}

// A widened path is the area the pen paints along it: filled, a line widened by a pen six
// pixels wide with flat caps is a bar six pixels high, as long as the line; a null pen leaves
// the path as it was.
TEST_F(GdiDeviceTest, WidenPathMakesThePathThePensOutline)
{
    useBrush(redRef);
    for (const bool nullPen : {false, true}) {
        SCOPED_TRACE(nullPen ? "null pen" : "wide pen");
        image.fill(white);
        if (nullPen) {
            ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
        } else {
            GdiPen pen;
            pen.style = gdi::PsGeometric | gdi::PsEndCapFlat;
            pen.width = 6;
            pen.extended = true;
            ASSERT_TRUE(device->storeObject(1, pen));
            ASSERT_TRUE(device->selectObject(1));
        }
        device->beginPath();
        device->moveTo(10, 20);
        device->lineTo(30, 20);
        device->endPath();
        device->widenPath();
        ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
        device->fillPath();
        if (nullPen)
            EXPECT_TRUE(inked().isEmpty()); // a line encloses nothing
        else
            EXPECT_EQ(inked(), QRect(10, 17, 20, 6));
    }
}

TEST_F(GdiDeviceTest, PolygonFillModes)
{
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    useBrush(redRef);
    // Two overlapping squares in one polypolygon, both wound the same way.
    const std::array<QPointF, 8> points{QPointF(0, 0), QPointF(20, 0), QPointF(20, 20), QPointF(0, 20),
                                        QPointF(10, 10), QPointF(30, 10), QPointF(30, 30), QPointF(10, 30)};
    const std::array<std::uint32_t, 2> counts{4, 4};
    device->polyPolygon(points, counts);
    EXPECT_EQ(at(15, 15), white);                   // alternate: the overlap is a hole
    image.fill(white);
    ASSERT_TRUE(device->setPolyFillMode(gdi::Winding));
    device->polyPolygon(points, counts);
    EXPECT_EQ(at(15, 15), red);
    // A count running past the points stops there without reading beyond them.
    const std::array<std::uint32_t, 2> tooMany{4, 9};
    device->polyPolygon(points, tooMany);
}

TEST_F(GdiDeviceTest, EllipseArcAndPieStayInTheirBox)
{
    usePen(0);
    useBrush(redRef);
    device->ellipse(QRectF(QPointF(5, 5), QPointF(25, 15)));
    const QRect box = inked();
    EXPECT_TRUE(QRect(QPoint(5, 5), QPoint(24, 14)).contains(box)) << box.x() << "," << box.y()
                                                                   << " " << box.width() << "x" << box.height();
    EXPECT_GE(box.width(), 19);
    EXPECT_GE(box.height(), 9);
    EXPECT_EQ(at(15, 10), red);

    // A pie from 0 to 90 degrees counter-clockwise fills the top-right quarter.
    image.fill(white);
    device->pie(QRectF(QPointF(0, 0), QPointF(21, 21)), QPointF(30, 10), QPointF(10, -5));
    EXPECT_EQ(at(14, 6), red);
    EXPECT_EQ(at(6, 6), white);
    EXPECT_EQ(at(6, 14), white);
    EXPECT_EQ(at(14, 14), white);
    // Clockwise, the same radials cover the other three quarters.
    image.fill(white);
    ASSERT_TRUE(device->setArcDirection(gdi::Clockwise));
    device->pie(QRectF(QPointF(0, 0), QPointF(21, 21)), QPointF(30, 10), QPointF(10, -5));
    EXPECT_EQ(at(14, 6), white);
    EXPECT_EQ(at(6, 6), red);
    EXPECT_EQ(at(14, 14), red);
}

TEST_F(GdiDeviceTest, BitBltCopiesStretchesAndMirrors)
{
    QImage source(2, 2, QImage::Format_RGB32);
    source.setPixel(0, 0, red);
    source.setPixel(1, 0, blue);
    source.setPixel(0, 1, black);
    source.setPixel(1, 1, white);
    ASSERT_TRUE(device->stretchBlt(QRectF(4, 4, 4, 4), source, source.rect(), gdi::SrcCopy));
    EXPECT_EQ(count(4, 4, 6, 6, red), 4);
    EXPECT_EQ(count(6, 4, 8, 6, blue), 4);
    EXPECT_EQ(count(4, 6, 6, 8, black), 4);
    EXPECT_EQ(inked(), QRect(4, 4, 4, 4).adjusted(0, 0, 0, -2) | QRect(4, 6, 2, 2));

    // A negative width mirrors the picture left to right.
    image.fill(white);
    ASSERT_TRUE(device->stretchBlt(QRectF(12, 0, -2, 2), source, source.rect(), gdi::SrcCopy));
    EXPECT_EQ(at(10, 0), blue);
    EXPECT_EQ(at(11, 0), red);

    // Exclusive or twice gives the destination back.
    const QImage before = image.copy();
    ASSERT_TRUE(device->stretchBlt(QRectF(10, 0, 2, 2), source, source.rect(), gdi::SrcInvert));
    EXPECT_NE(image, before);
    ASSERT_TRUE(device->stretchBlt(QRectF(10, 0, 2, 2), source, source.rect(), gdi::SrcInvert));
    EXPECT_EQ(image, before);

    // No source, or a pattern-only call given a source-using code, is refused.
    EXPECT_FALSE(device->stretchBlt(QRectF(0, 0, 2, 2), QImage(), QRect(0, 0, 2, 2), gdi::SrcCopy));
    EXPECT_FALSE(device->patBlt(QRectF(0, 0, 2, 2), gdi::SrcCopy));
}

TEST_F(GdiDeviceTest, RasterOperationsCombineSourcePatternAndDestination)
{
    const QRgb dst = qRgb(0x99, 0x66, 0x33);
    const QRgb src = qRgb(0x0F, 0xF0, 0x3C);
    const std::uint32_t pat = 0x00AA55;   // brush as 0xBBGGRR: red 0x55, green 0xAA, blue 0x00
    const QRgb patRgb = qRgb(0x55, 0xAA, 0x00);
    QImage source(1, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, src);
    struct Case {
        std::uint32_t rop;
        QRgb expected;
    } cases[] = {
        {gdi::SrcCopy, src},
        {gdi::SrcPaint, src | dst},
        {gdi::SrcAnd, src & dst},
        {gdi::SrcInvert, src ^ dst},
        {gdi::SrcErase, src & ~dst},
        {gdi::NotSrcCopy, ~src},
        {gdi::NotSrcErase, ~(src | dst)},
        {gdi::MergeCopy, src & patRgb},
        {gdi::MergePaint, ~src | dst},
        {0x00E20746, (src & patRgb) | (~src & dst)},     // pattern where the source is set
        {0x00B8074A, (src & dst) | (~src & patRgb)},     // destination where the source is set
        {0x00960000, patRgb ^ src ^ dst},                // no special case: evaluated by table
        {gdi::PatCopy, patRgb},
        {gdi::PatInvert, patRgb ^ dst},
        {gdi::DstInvert, ~dst},
        {gdi::Blackness, 0},
        {gdi::Whiteness, 0xFFFFFF},
    };
    useBrush(pat);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rop);
        image.fill(dst);
        ASSERT_TRUE(device->stretchBlt(QRectF(1, 1, 1, 1), source, source.rect(), c.rop));
        EXPECT_EQ(at(1, 1) & 0xFFFFFF, c.expected & 0xFFFFFF);
        EXPECT_EQ(at(2, 1), dst);
    }
}

TEST_F(GdiDeviceTest, TextDrawsInsideItsAlignedBox)
{
    GdiFont font;
    font.height = -12;
    font.faceName = QStringLiteral("Arial");
    ASSERT_TRUE(device->storeObject(4, font));
    ASSERT_TRUE(device->selectObject(4));
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));
    device->setTextColor(0);

    device->textOut(2, 2, QStringLiteral("Hi"));
    QRect box = inked();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.left(), 2);
    EXPECT_GE(box.top(), 2);
    EXPECT_LE(box.bottom(), 2 + 14);
    EXPECT_LE(box.right(), 2 + 20);

    // Right and bottom alignment puts the text above and left of the point.
    image.fill(white);
    device->setTextAlign(gdi::TaRight | gdi::TaBottom);
    device->textOut(35, 35, QStringLiteral("Hi"));
    box = inked();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(box.right(), 35);
    EXPECT_LE(box.bottom(), 35);
    EXPECT_GE(box.top(), 35 - 14);

    // With an opaque background the text cell is filled with the background colour.
    image.fill(white);
    device->setTextAlign(gdi::TaLeft | gdi::TaTop);
    ASSERT_TRUE(device->setBkMode(gdi::Opaque));
    device->setBkColor(blueRef);
    device->textOut(2, 2, QStringLiteral("Hi"));
    EXPECT_GT(countAll(blue), 50);
}

TEST_F(GdiDeviceTest, TextSpacingClippingAndCurrentPosition)
{
    GdiFont font;
    font.height = -10;
    ASSERT_TRUE(device->storeObject(4, font));
    ASSERT_TRUE(device->selectObject(4));
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));

    // Wide spacing spreads the characters over the given advances.
    const std::array<double, 3> dx{15, 15, 15};
    device->extTextOut(0, 0, 0, QRectF(), QStringLiteral("III"), dx);
    EXPECT_GE(inked().width(), 28);

    // Clipped to its rectangle, nothing leaves it; the opaque option fills it.
    image.fill(white);
    device->setBkColor(blueRef);
    device->extTextOut(0, 0, gdi::EtoClipped | gdi::EtoOpaque, QRectF(QPointF(0, 0), QPointF(10, 10)),
                       QStringLiteral("WWWW"), {});
    EXPECT_EQ(inked(), QRect(0, 0, 10, 10));
    EXPECT_GT(count(0, 0, 10, 10, blue), 0);

    // Updating the current position draws from it and moves it along.
    device->setTextAlign(gdi::TaUpdateCp);
    device->moveTo(5, 20);
    device->textOut(100, 100, QStringLiteral("ab"));
    EXPECT_GT(device->currentPosition().x(), 5);
    EXPECT_EQ(device->currentPosition().y(), 20);
}

// Text with its own advances puts each character where its advance says, the same pixels as
// drawing the characters one at a time there, whether its glyphs come from the selected font,
// need a fallback font, or combine with the character before.
TEST(GdiDeviceText, AdvancesPlaceEachCharacterAsAloneThere)
{
    struct Case {
        const char* name;
        QString text;
        int height;
        double escapement;
    };
    const Case cases[] = {
        {"latin with spaces", QStringLiteral("Wide, spaced text!"), -13, 0},
        {"accents and greek", QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xce\xa3\xce\xa9"), -17, 0},
        {"a fallback font", QString::fromUtf8("a\xe6\x97\xa5" "b"), -15, 0},
        {"a combining mark", QString::fromUtf8("e\xcc\x81x"), -15, 0},
        {"rotated", QStringLiteral("Turned"), -15, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GdiFont font;
        font.height = c.height;
        font.escapement = int(c.escapement);
        font.faceName = QStringLiteral("Arial");
        const auto prepare = [&](GdiDevice& device) {
            device.setObjectTableSize(4);
            ASSERT_TRUE(device.storeObject(1, font));
            ASSERT_TRUE(device.selectObject(1));
            ASSERT_TRUE(device.setBkMode(gdi::Transparent));
        };
        std::vector<double> dx;
        for (qsizetype i = 0; i < c.text.size(); ++i)
            dx.push_back(9 + double(i % 3) * 2);

        QImage together(400, 120, QImage::Format_RGB32);
        together.fill(white);
        {
            GdiDevice device(together);
            prepare(device);
            device.extTextOut(10, 60, 0, QRectF(), c.text, dx);
        }
        QImage alone(400, 120, QImage::Format_RGB32);
        alone.fill(white);
        {
            GdiDevice device(alone);
            prepare(device);
            const double radians = c.escapement / 10 * std::numbers::pi / 180;
            double along = 0;
            for (qsizetype i = 0; i < c.text.size(); ++i) {
                device.textOut(10 + along * std::cos(radians), 60 - along * std::sin(radians), QString(c.text[i]));
                along += dx[std::size_t(i)];
            }
        }
        if (c.escapement != 0) {
            // Turned glyphs may round to the next pixel either way; where the ink lies must agree.
            const QRect a = inkBox(together);
            const QRect b = inkBox(alone);
            ASSERT_FALSE(b.isEmpty());
            EXPECT_NEAR(a.left(), b.left(), 1);
            EXPECT_NEAR(a.top(), b.top(), 1);
            EXPECT_NEAR(a.right(), b.right(), 1);
            EXPECT_NEAR(a.bottom(), b.bottom(), 1);
        } else {
            EXPECT_EQ(together, alone);
        }
    }
}

// The escapement turns text counterclockwise on the device, except under a mapping whose x
// and y scales have opposite signs, where it turns the other way: a y axis pointing up makes
// 2700 the angle of text reading upwards, as charts written that way expect.
TEST(GdiDeviceText, EscapementTurnsTheOtherWayWhenOneAxisIsMirrored)
{
    struct Case {
        const char* name;
        QPointF windowExtent;
        int escapement;
        bool upwards; // the text runs from the anchor up, else down
    };
    const Case cases[] = {
        {"same signs, 900", {200, 200}, 900, true},
        {"same signs, 2700", {200, 200}, 2700, false},
        {"y up, 900", {200, -200}, 900, false},
        {"y up, 2700", {200, -200}, 2700, true},
        {"x left, 2700", {-200, 200}, 2700, true},
        {"both mirrored, 900", {-200, -200}, 900, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(white);
        GdiDevice device(image);
        device.setObjectTableSize(4);
        // Logical (0, 0) is the middle of the picture whatever the signs.
        ASSERT_TRUE(device.setMapMode(gdi::MmAnisotropic));
        ASSERT_TRUE(device.setWindowExt(c.windowExtent.x(), c.windowExtent.y()));
        ASSERT_TRUE(device.setViewportExt(200, 200));
        device.setViewportOrg(100, 100);
        GdiFont font;
        font.height = -20;
        font.escapement = font.orientation = c.escapement;
        ASSERT_TRUE(device.storeObject(1, font));
        ASSERT_TRUE(device.selectObject(1));
        ASSERT_TRUE(device.setBkMode(gdi::Transparent));
        device.setTextAlign(gdi::TaBaseline);
        device.textOut(0, 0, QStringLiteral("Long line"));
        const QRect ink = inkBox(image);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GT(ink.height(), 50);
        if (c.upwards)
            EXPECT_LT(ink.bottom(), 103);
        else
            EXPECT_GT(ink.top(), 97);
    }
}

// Under a clip made of many rectangles text is what the unclipped text draws inside the clip,
// and nothing outside it, for plain and turned text, with and without its own advances.
TEST(GdiDeviceText, ClipOfManyRectanglesKeepsExactlyTheUnclippedGlyphsInside)
{
    struct Case {
        const char* name;
        int escapement;
        bool advances;
    };
    const Case cases[] = {{"plain", 0, false}, {"with advances", 0, true}, {"turned", 450, true}};
    const QString text = QStringLiteral("Clipped WWW text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](bool clipped) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(white);
            GdiDevice device(image);
            device.setObjectTableSize(4);
            GdiFont font;
            font.height = -28;
            font.escapement = c.escapement;
            EXPECT_TRUE(device.storeObject(1, font));
            EXPECT_TRUE(device.selectObject(1));
            EXPECT_TRUE(device.setBkMode(gdi::Transparent));
            if (clipped) {
                // A comb of columns: a region of many rectangles.
                for (int x = 0; x < 300; x += 12)
                    device.excludeClipRect(QRectF(x, 0, 5, 200));
            }
            std::vector<double> dx(std::size_t(text.size()), 17.0);
            device.extTextOut(20, 150, 0, QRectF(), text, c.advances ? std::span<const double>(dx) : std::span<const double>());
            return image;
        };
        const QImage free = draw(false);
        const QImage clipped = draw(true);
        int inside = 0;
        for (int y = 0; y < free.height(); ++y)
            for (int x = 0; x < free.width(); ++x) {
                const bool excluded = x % 12 < 5;
                const QRgb expected = excluded ? white : free.pixel(x, y);
                inside += !excluded && expected != white;
                ASSERT_EQ(clipped.pixel(x, y), expected) << x << "," << y;
            }
        EXPECT_GT(inside, 100);
    }
}

TEST_F(GdiDeviceTest, SymbolAndUnknownFontsStillDraw)
{
    const char* faces[] = {"Symbol", "Wingdings", "Times New Roman", "Courier New", "No Such Face", ""};
    for (const char* face : faces) {
        SCOPED_TRACE(face);
        image.fill(white);
        GdiFont font;
        font.height = 14;
        font.faceName = QString::fromLatin1(face);
        ASSERT_TRUE(device->storeObject(4, font));
        ASSERT_TRUE(device->selectObject(4));
        device->setBkMode(gdi::Transparent);
        device->textOut(2, 2, QStringLiteral("lnab"));
        EXPECT_FALSE(inked().isEmpty());
    }
}

TEST_F(GdiDeviceTest, GradientFillRunsBetweenVertexColours)
{
    const std::array<GradientVertex, 2> vertices{GradientVertex{0, 0, 0xFF00, 0, 0, 0},
                                                 GradientVertex{10, 4, 0, 0, 0xFF00, 0}};
    const std::array<std::uint32_t, 2> rect{0, 1};
    ASSERT_TRUE(device->gradientFill(vertices, rect, gdi::GradientFillRectH));
    EXPECT_EQ(at(0, 0), red);
    EXPECT_EQ(at(9, 3), blue);
    EXPECT_EQ(at(10, 0), white);
    EXPECT_EQ(at(0, 4), white);

    image.fill(white);
    const std::array<GradientVertex, 3> triangle{GradientVertex{0, 0, 0xFF00, 0, 0, 0},
                                                 GradientVertex{30, 0, 0xFF00, 0, 0, 0},
                                                 GradientVertex{0, 30, 0xFF00, 0, 0, 0}};
    const std::array<std::uint32_t, 3> one{0, 1, 2};
    ASSERT_TRUE(device->gradientFill(triangle, one, gdi::GradientFillTriangle));
    EXPECT_EQ(at(5, 5), red);
    EXPECT_EQ(at(25, 25), white);

    // Indices past the vertices are skipped.
    const std::array<std::uint32_t, 3> bad{0, 1, 7};
    image.fill(white);
    EXPECT_TRUE(device->gradientFill(triangle, bad, gdi::GradientFillTriangle));
    EXPECT_TRUE(inked().isEmpty());
}

// Coordinates, sizes and radii far past the picture, or not numbers at all: each call either
// draws what of it reaches the picture or is refused, leaving the device as it was.
TEST(GdiDeviceLimits, HugeAndNonFiniteCoordinatesDrawWhatReachesThePictureOrNothing)
{
    constexpr double huge = 1e300;
    const double nan = std::nan("");
    QImage green(2, 2, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    const auto usePen = [](GdiDevice& device, std::uint32_t style, double width, std::vector<double> dashes = {}) {
        GdiPen pen;
        pen.color = redRef;
        pen.style = style;
        pen.width = width;
        pen.extended = style & gdi::PsGeometric;
        pen.userDashes = std::move(dashes);
        ASSERT_TRUE(device.storeObject(1, pen));
        ASSERT_TRUE(device.selectObject(1));
    };
    struct Case {
        const char* name;
        std::function<void(GdiDevice&)> draw;
        std::function<void(const QImage&)> check;
    };
    const auto nothing = [](const QImage& image) { EXPECT_TRUE(inkBox(image).isEmpty()); };
    const auto all = [](QRgb color) {
        return [color](const QImage& image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ASSERT_EQ(image.pixel(x, y), color) << x << "," << y;
        };
    };
    const auto inkIn = [](QRect box) { return [box](const QImage& image) { EXPECT_EQ(inkBox(image), box); }; };
    const Case cases[] = {
        {"a dashed line between far points",
         [&](GdiDevice& d) {
             usePen(d, gdi::PsDash, 0);
             d.moveTo(-huge, -huge);
             d.lineTo(huge, huge);
         },
         [](const QImage& image) {
             // Along the diagonal, in dashes.
             int dashed = 0;
             for (int y = 0; y < image.height(); ++y)
                 for (int x = 0; x < image.width(); ++x)
                     if (image.pixel(x, y) != white) {
                         EXPECT_LE(std::abs(x - y), 1) << x << "," << y;
                         ++dashed;
                     }
             EXPECT_GT(dashed, 20);
             EXPECT_LT(dashed, 40);
         }},
        {"a rectangle around everything", [&](GdiDevice& d) { d.rectangle(QRectF(-huge, -huge, 2 * huge, 2 * huge)); },
         all(blue)},
        {"an ellipse and an arc whose edges pass far from the picture",
         [&](GdiDevice& d) {
             d.ellipse(QRectF(0, 0, 1e9, 1e9));
             d.arc(QRectF(0, 0, 1e9, 1e9), QPointF(0, 0), QPointF(1, 1));
         },
         nothing},
        {"a point that is not a number, refused",
         [&](GdiDevice& d) {
             d.moveTo(5, 5);
             d.lineTo(nan, 3);
             d.lineTo(30, 5);
         },
         inkIn(QRect(5, 5, 25, 1))},
        {"a window origin that is not a number, refused",
         [&](GdiDevice& d) {
             d.setWindowOrg(nan, 0);
             d.rectangle(QRectF(10, 10, 10, 10));
         },
         inkIn(QRect(10, 10, 10, 10))},
        {"text far away, and letters taller than the picture",
         [&](GdiDevice& d) {
             d.textOut(huge, huge, QStringLiteral("x"));
             GdiFont font;
             font.height = -2000000000;
             ASSERT_TRUE(d.storeObject(5, font));
             ASSERT_TRUE(d.selectObject(5));
             d.textOut(0, 0, QStringLiteral("x"));
         },
         nothing},
        {"a bitmap stretched over a huge destination",
         [&](GdiDevice& d) { d.stretchBlt(QRectF(0, 0, huge, huge), green, QRect(0, 0, 2, 2), gdi::SrcCopy); }, all(0xFF00FF00)},
        {"a bitmap taken from a huge source rectangle it hardly overlaps",
         [&](GdiDevice& d) { d.stretchBlt(QRectF(0, 0, 10, 10), green, QRect(-5, -5, 1 << 30, 1 << 30), gdi::SrcCopy); },
         nothing},
        {"a wide dotted line between far points",
         [&](GdiDevice& d) {
             usePen(d, gdi::PsGeometric | gdi::PsDot, 2);
             d.moveTo(-1e7, 5);
             d.lineTo(1e7, 7);
         },
         inkIn(QRect(0, 5, 40, 2))},
        {"dashes a thousandth of a unit long",
         [&](GdiDevice& d) {
             usePen(d, gdi::PsGeometric | gdi::PsUserStyle, 2, {0.001, 0.001});
             d.moveTo(1e7, 7);
             d.lineTo(-1e7, 9);
         },
         inkIn(QRect(0, 7, 40, 2))},
        {"an arc of a radius of a trillion units, reached by a line along the top",
         [&](GdiDevice& d) {
             usePen(d, gdi::PsSolid, 0);
             d.moveTo(0, 0);
             d.angleArc(QPointF(0, 0), 1e12, 0, 1e9);
         },
         inkIn(QRect(0, 0, 40, 1))},
        {"a round rectangle of absurd radii, drawn as the ellipse it can at most be",
         [&](GdiDevice& d) { d.roundRect(QRectF(0, 0, 30, 30), 1e300, -1e300); },
         [](const QImage& image) {
             EXPECT_EQ(inkBox(image), QRect(0, 0, 29, 29));
             EXPECT_EQ(image.pixel(15, 15), blue);
             EXPECT_EQ(image.pixel(2, 2), white);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(white);
        GdiDevice device(image);
        device.setObjectTableSize(16);
        GdiBrush brush;
        brush.color = blueRef;
        ASSERT_TRUE(device.storeObject(2, brush));
        ASSERT_TRUE(device.selectObject(2));
        c.draw(device);
        c.check(image);
    }
}

} // namespace

TEST_F(GdiDeviceTest, SolidHatchStylesPaintBrushTextOrBackgroundColour)
{
    constexpr ColorRef greenRef = 0x00FF00;
    constexpr QRgb green = 0xFF00FF00;
    const struct {
        std::uint32_t hatch;
        QRgb expected;
    } cases[] = {{6, red}, {7, red}, {8, green}, {9, green}, {10, blue}, {11, blue}};
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    device->setTextColor(greenRef);
    device->setBkColor(blueRef);
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hatch);
        image.fill(white);
        GdiBrush brush;
        brush.style = gdi::BsHatched;
        brush.hatch = c.hatch;
        brush.color = redRef;
        ASSERT_TRUE(device->storeObject(3, brush));
        ASSERT_TRUE(device->selectObject(3));
        device->rectangle(QRectF(0, 0, 17, 17));
        EXPECT_EQ(count(0, 0, 16, 16, c.expected), 256);
    }
}

TEST_F(GdiDeviceTest, MonochromePatternPaintsItsBitsInTextAndBackgroundColours)
{
    // The pattern's own colour table names two grays; only the bit values count.
    QImage pattern(8, 8, QImage::Format_Mono);
    pattern.setColorTable({qRgb(0xAA, 0xAA, 0xAA), qRgb(0x55, 0x55, 0x55)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.setPixel(x, y, y < 4 ? 0 : 1);
    GdiBrush brush;
    brush.style = gdi::BsDibPatternPt;
    brush.pattern = pattern;
    brush.monochrome = true;
    ASSERT_TRUE(device->storeObject(3, brush));
    ASSERT_TRUE(device->selectObject(3));
    ASSERT_TRUE(device->selectObject(gdi::stockObjectFlag | gdi::NullPen));
    device->setTextColor(redRef);
    device->setBkColor(blueRef);
    device->rectangle(QRectF(0, 0, 17, 17));
    EXPECT_EQ(count(0, 0, 16, 4, red), 64);
    EXPECT_EQ(count(0, 4, 16, 8, blue), 64);
    EXPECT_EQ(count(0, 8, 16, 12, red), 64);
}

TEST_F(GdiDeviceTest, RequestedFontWidthIsMeasuredAgainstTheLetterAverage)
{
    // A font asked for at its own average width keeps its natural width. The averages are
    // those of the faces named, per 100 pixels of character height.
    const struct {
        const char* face;
        int width;
    } cases[] = {{"Arial", 44}, {"Times New Roman", 40}, {"Courier New", 60}};
    device.reset();
    image = QImage(800, 140, QImage::Format_RGB32);
    device = std::make_unique<GdiDevice>(image);
    device->setObjectTableSize(16);
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        int natural = 0;
        for (int width : {0, c.width}) {
            image.fill(white);
            GdiFont font;
            font.height = -100;
            font.width = width;
            font.faceName = QString::fromLatin1(c.face);
            ASSERT_TRUE(device->storeObject(4, font));
            ASSERT_TRUE(device->selectObject(4));
            device->textOut(0, 0, QStringLiteral("the quick brown fox"));
            if (width == 0)
                natural = inked().width();
            else
                EXPECT_NEAR(inked().width(), natural, natural * 0.05);
        }
    }
}

TEST_F(GdiDeviceTest, MiterJoinPastTheLimitIsBevelled)
{
    GdiPen pen;
    pen.extended = true;
    pen.style = gdi::PsGeometric | gdi::PsJoinMiter | gdi::PsEndCapFlat;
    pen.width = 4;
    pen.color = redRef;
    ASSERT_TRUE(device->storeObject(1, pen));
    ASSERT_TRUE(device->selectObject(1));
    device->setMiterLimit(10);
    // A turn of nearly 180 degrees: its miter would reach far past the corner at x = 20.
    const std::array<QPointF, 3> hairpin{QPointF(5, 20), QPointF(20, 20), QPointF(5, 22)};
    device->polyline(hairpin);
    EXPECT_GT(count(0, 0, 23, 40, red), 0);
    EXPECT_EQ(count(24, 0, 40, 40, red), 0);

    // A right angle stays well inside the limit and keeps its square corner.
    image.fill(white);
    const std::array<QPointF, 3> corner{QPointF(5, 10), QPointF(20, 10), QPointF(20, 30)};
    device->polyline(corner);
    EXPECT_EQ(at(21, 8), red);
}

TEST_F(GdiDeviceTest, FixedPitchFacesKeepNarrowLettersWide)
{
    // Five narrow letters span about five cells in a fixed-pitch face, far less otherwise.
    const struct {
        const char* face;
        bool fixedPitch;
    } cases[] = {{"Courier New", true}, {"MS Gothic", true}, {"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", true},
                 {"Arial", false}, {"MS PGothic", false}};
    ASSERT_TRUE(device->setBkMode(gdi::Transparent));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        image.fill(white);
        GdiFont font;
        font.height = -10;
        font.faceName = QString::fromUtf8(c.face);
        ASSERT_TRUE(device->storeObject(4, font));
        ASSERT_TRUE(device->selectObject(4));
        device->textOut(1, 1, QStringLiteral("iiiii"));
        EXPECT_EQ(inked().width() > 20, c.fixedPitch) << inked().width();
    }
}

TEST_F(GdiDeviceTest, WidePenEndCapsFollowTheStyleBits)
{
    // A pen six pixels wide from x = 10 to 30: round and square caps reach past the ends, flat
    // ones stop there. Old and extended pens read the bits alike.
    const struct {
        std::uint32_t cap;
        bool pastTheEnd;
    } cases[] = {{gdi::PsEndCapRound, true}, {gdi::PsEndCapSquare, true}, {gdi::PsEndCapFlat, false}};
    for (bool extended : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "extended " << extended << ", cap " << c.cap);
            image.fill(white);
            GdiPen pen;
            pen.extended = extended;
            pen.style = c.cap | (extended ? std::uint32_t(gdi::PsGeometric) : 0u);
            pen.width = 6;
            pen.color = redRef;
            ASSERT_TRUE(device->storeObject(1, pen));
            ASSERT_TRUE(device->selectObject(1));
            device->moveTo(10, 20);
            device->lineTo(30, 20);
            EXPECT_EQ(at(20, 20), red);
            EXPECT_EQ(at(8, 20) == red, c.pastTheEnd);
            EXPECT_EQ(at(31, 20) == red, c.pastTheEnd);
        }
    }
}


// A line written in several calls spreads the justification's remainder once: with 3 pixels
// over 2 spaces, the space of the first call takes 2 and that of the next 1, until the
// justification is set again.
TEST_F(GdiDeviceTest, JustificationRemainderCarriesFromOneCallToTheNext)
{
    GdiFont font;
    font.height = -10;
    ASSERT_TRUE(device->storeObject(4, font));
    ASSERT_TRUE(device->selectObject(4));
    device->setTextAlign(gdi::TaUpdateCp);
    const auto advanceOfASpace = [&] {
        const double before = device->currentPosition().x();
        device->textOut(0, 0, QStringLiteral(" "));
        return device->currentPosition().x() - before;
    };
    device->moveTo(0, 20);
    const double plain = advanceOfASpace();
    device->setTextJustification(3, 2);
    EXPECT_NEAR(advanceOfASpace(), plain + 2, 1e-9);
    EXPECT_NEAR(advanceOfASpace(), plain + 1, 1e-9);
    EXPECT_NEAR(advanceOfASpace(), plain + 1, 1e-9);
    device->setTextJustification(3, 2);
    EXPECT_NEAR(advanceOfASpace(), plain + 2, 1e-9);
}
