// Draws the program's own pictures with QPainter and writes them in the formats the program
// embeds: the default picture (8-bpp BMP), the six toolbar icons (24-bpp BMP plus a 1-bpp mask
// BMP each) and the application icon (16-colour ICO); for desktops, the application icon drawn
// in full colour at the icon theme's sizes (icons/pallorin-SIZE.png) and as SVG (icons/pallorin.svg).
//
//   draw-resources OUT_DIR [PREVIEW_DIR]
//
// The BMP and ICO bytes are put together here field by field, so the files do not depend on
// any image writer's choices. PREVIEW_DIR, when given, receives enlarged PNGs for inspection.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as BMP and ICO fields are stored; only the low 16 bits of v are used.
void put16(Bytes& out, std::uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); }
// Writes the low half and then the high half, giving four little-endian bytes.
void put32(Bytes& out, std::uint32_t v) { put16(out, v & 0xFFFF); put16(out, v >> 16); }

// BMP rows are padded to whole 32-bit words; for example, width 25 at 24 bpp is 600 bits, (600 +
// 31) / 32 = 19 words, 76 bytes.
std::size_t rowBytes(int width, int bpp) { return ((std::size_t(width) * bpp + 31) / 32) * 4; }

struct Palette {
    std::vector<QRgb> colors;
};

// BITMAPINFOHEADER; height is doubled for icon images (colour rows then mask rows).
void putInfoHeader(Bytes& out, int width, int height, int bpp, std::uint32_t imageSize, std::uint32_t colorsUsed)
{
    put32(out, 40);
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height));
    put16(out, 1);
    // Only 1, 4, 8 and 24 are packed by packRows; the value is written here as given.
    put16(out, std::uint32_t(bpp));
    put32(out, 0);            // BI_RGB
    put32(out, imageSize);
    put32(out, 3780);         // 96 dpi
    put32(out, 3780);
    // 0 here means the full table for the depth, as writeMainIcon relies on at 4 bpp with 16
    // entries.
    put32(out, colorsUsed);
    put32(out, 0);
}

// Each entry takes 4 bytes in blue, green, red order with a zero reserved byte, so the colours'
// alpha never reaches the file.
void putPalette(Bytes& out, const std::vector<QRgb>& colors)
{
    for (QRgb c : colors) {
        out.push_back(std::uint8_t(qBlue(c)));
        out.push_back(std::uint8_t(qGreen(c)));
        out.push_back(std::uint8_t(qRed(c)));
        out.push_back(0);
    }
}

// Pixel rows bottom-up. index(x, y) gives a colour-table index at 1, 4 and 8 bpp; rgb(x, y)
// the colour at 24 bpp.
template <typename PixelFn>
Bytes packRows(int width, int height, int bpp, PixelFn pixel)
{
    const std::size_t stride = rowBytes(width, bpp);
    // The buffer starts zeroed, so the 1 and 4 bpp cases can OR bits in, and row padding stays
    // zero.
    Bytes bits(stride * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        // Picture row y goes to file row height - 1 - y; with height 180, row 0 lands in the last
        // stride.
        std::uint8_t* row = bits.data() + stride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            switch (bpp) {
            // The leftmost pixel takes the high bit, and any non-zero value sets it.
            case 1: if (v) row[x / 8] |= std::uint8_t(0x80 >> (x % 8)); break;
            // Even x fills the high nibble and odd x the low one; only the low 4 bits of the index
            // are kept.
            case 4: row[x / 2] |= std::uint8_t((x % 2) ? (v & 0x0F) : (v & 0x0F) << 4); break;
            case 8: row[x] = std::uint8_t(v); break;
            // 24-bit pixels are stored blue, green, red, taken from the QRgb that pixel returns.
            case 24:
                row[x * 3] = std::uint8_t(qBlue(v));
                row[x * 3 + 1] = std::uint8_t(qGreen(v));
                row[x * 3 + 2] = std::uint8_t(qRed(v));
                break;
            }
        }
    }
    return bits;
}

template <typename PixelFn>
Bytes bmpFile(int width, int height, int bpp, const std::vector<QRgb>& colors, PixelFn pixel)
{
    const Bytes bits = packRows(width, height, bpp, pixel);
    // The bits follow the 14-byte file header, the 40-byte info header and 4 bytes per table
    // entry: 1078 for a 256-entry table, or 54 with no table.
    const std::uint32_t offset = 14 + 40 + std::uint32_t(colors.size()) * 4;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    // The file size field counts the headers, the table and the bits.
    put32(out, offset + std::uint32_t(bits.size()));
    // The two reserved 16-bit fields are zero.
    put32(out, 0);
    put32(out, offset);
    // colorsUsed is the table length, so the 24-bit toolbar images, which pass no table, declare
    // 0.
    putInfoHeader(out, width, height, bpp, std::uint32_t(bits.size()), std::uint32_t(colors.size()));
    putPalette(out, colors);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// Any failure to open or a short write ends the program with status 1, so no run reports success
// after a partial write.
void writeFile(const QString& path, const Bytes& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    // Each file written is listed with its size on standard output.
    std::printf("%s (%zu bytes)\n", qPrintable(path), bytes.size());
}

void savePreview(const QString& dir, const QString& name, const QImage& image, int scale, QRgb background)
{
    // Without a preview folder nothing is written.
    if (dir.isEmpty())
        return;
    // The image is flattened onto an opaque background so that transparent pixels show that colour
    // in the PNG.
    QImage real(image.size(), QImage::Format_RGB32);
    real.fill(background);
    {
        QPainter p(&real);
        p.drawImage(0, 0, image);
    }
    real.save(dir + "/" + name + ".png");
    // scaled without a transformation mode uses Qt's fast nearest-pixel scaling, so each pixel
    // becomes a sharp scale-by-scale block.
    real.scaled(image.width() * scale, image.height() * scale).save(dir + "/" + name + "-x" + QString::number(scale) + ".png");
}

// ---------------------------------------------------------------------------------------------
// Colour quantisation: median cut to a table, refined by a few rounds of k-means, then ordered
// dithering against the table.

struct Box {
    std::vector<QRgb> pixels;
};

// 0 selects red, 1 green, and any other value blue.
int channel(QRgb c, int i) { return i == 0 ? qRed(c) : i == 1 ? qGreen(c) : qBlue(c); }

// Takes pixels by value because each box's pixels are reordered and split in place.
std::vector<QRgb> medianCut(std::vector<QRgb> pixels, int count)
{
    std::vector<Box> boxes{{std::move(pixels)}};
    // Stops at count boxes, or earlier when no box can be split, so the table may be shorter than
    // count.
    while (int(boxes.size()) < count) {
        // Split the box with the widest channel range weighted by its population.
        int best = -1;
        long bestScore = 0;
        int bestChannel = 0;
        for (int b = 0; b < int(boxes.size()); ++b) {
            // A box of one pixel or none cannot be split.
            if (boxes[b].pixels.size() < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (QRgb c : boxes[b].pixels) {
                    lo = std::min(lo, channel(c, ch));
                    hi = std::max(hi, channel(c, ch));
                }
                // The range is weighted by the square root of the population; for example, range
                // 100 over 400 pixels scores 100 * 20 = 2000.
                const long score = long(hi - lo) * long(std::sqrt(double(boxes[b].pixels.size())));
                // The comparison is strict and starts from 0, so a box whose range is 0 in every
                // channel is never chosen.
                if (score > bestScore) {
                    bestScore = score;
                    best = b;
                    bestChannel = ch;
                }
            }
        }
        // No box had a positive score, so further splits would change nothing.
        if (best < 0)
            break;
        auto& px = boxes[best].pixels;
        // After sorting on the chosen channel, the upper half moves to a new box; with 5 pixels,
        // the last 3 leave and 2 stay.
        std::sort(px.begin(), px.end(), [&](QRgb a, QRgb b) { return channel(a, bestChannel) < channel(b, bestChannel); });
        Box upper{std::vector<QRgb>(px.begin() + px.size() / 2, px.end())};
        px.resize(px.size() / 2);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> table;
    for (const Box& box : boxes) {
        long r = 0, g = 0, b = 0;
        for (QRgb c : box.pixels) { r += qRed(c); g += qGreen(c); b += qBlue(c); }
        // An empty box, possible only when no pixels were given, yields black instead of a
        // division by zero.
        const long n = std::max<long>(1, long(box.pixels.size()));
        table.push_back(qRgb(int(r / n), int(g / n), int(b / n)));
    }
    return table;
}

// Weighted squared distance with weights 3, 4 and 2 for red, green and blue; ties keep the lower
// index, and an empty table gives 0.
int nearest(const std::vector<QRgb>& table, int r, int g, int b)
{
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < int(table.size()); ++i) {
        const long dr = qRed(table[i]) - r, dg = qGreen(table[i]) - g, db = qBlue(table[i]) - b;
        // For example, a difference of (10, 0, 5) scores 3 * 100 + 2 * 25 = 350.
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// k-means rounds: each pixel is assigned to its nearest entry, then every entry from fixedEntries
// on moves to the mean of its pixels. Fixed entries still attract pixels but never move.
void refine(std::vector<QRgb>& table, const std::vector<QRgb>& pixels, int rounds, int fixedEntries)
{
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::array<long, 4>> sums(table.size(), {0, 0, 0, 0});
        for (QRgb c : pixels) {
            auto& s = sums[nearest(table, qRed(c), qGreen(c), qBlue(c))];
            s[0] += qRed(c); s[1] += qGreen(c); s[2] += qBlue(c); s[3] += 1;
        }
        for (int i = fixedEntries; i < int(table.size()); ++i)
            if (sums[i][3])
                table[i] = qRgb(int(sums[i][0] / sums[i][3]), int(sums[i][1] / sums[i][3]), int(sums[i][2] / sums[i][3]));
    }
}

// An 8 x 8 ordered-dither matrix holding each value from 0 to 63 once, indexed by y % 8 and x % 8.
constexpr int bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// ---------------------------------------------------------------------------------------------
// Default picture: a harbour at dusk.

double hash1(int i)
{
    // Mixes the bits of i so that neighbouring inputs give unrelated results; the same i always
    // gives the same value, so every run draws the same picture.
    std::uint32_t x = std::uint32_t(i) * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15; x *= 0x85EBCA6Bu; x ^= x >> 13; x *= 0xC2B2AE35u; x ^= x >> 16;
    // The low 16 bits scaled into [0, 1], with both ends reachable.
    return double(x & 0xFFFF) / 65535.0;
}

// Smooth 1-D value noise in [0, 1].
double noise1(double t)
{
    // floor rather than truncation keeps the cell boundaries right for negative t.
    const int i = int(std::floor(t));
    const double f = t - i;
    // A smoothstep weight 3f² - 2f³, whose slope is zero at whole t, so the noise has no corners;
    // for example, t = 2.5 gives s = 0.5, the mean of hash1(2) and hash1(3).
    const double s = f * f * (3 - 2 * f);
    return hash1(i) * (1 - s) + hash1(i + 1) * s;
}

// Shapes are painted in order, each over the ones before, from the sky through the water and ship
// to the quay, containers, crane and lamps.
void drawHarbour(QPainter& p)
{
    // Coordinates are those of the 240 x 180 picture; the painter may be scaled.
    p.setRenderHint(QPainter::Antialiasing);

    // Sky: deep blue at the top left to very pale cyan at the right, a warm hint low down.
    QLinearGradient sky(QPointF(0, 0), QPointF(240, 95));
    sky.setColorAt(0.0, QColor(10, 22, 78));
    sky.setColorAt(0.35, QColor(38, 74, 150));
    sky.setColorAt(0.7, QColor(138, 196, 226));
    sky.setColorAt(1.0, QColor(226, 248, 252));
    p.fillRect(QRectF(0, 0, 240, 180), sky);
    QLinearGradient glow(QPointF(0, 80), QPointF(0, 122));
    // The glow goes from fully transparent at y 80 to alpha 90 at y 122, tinting only the low sky.
    glow.setColorAt(0, QColor(255, 190, 140, 0));
    glow.setColorAt(1, QColor(255, 196, 150, 90));
    p.fillRect(QRectF(0, 80, 240, 42), glow);

    // A few early stars in the dark corner.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        const double x = 8 + hash1(i * 3) * 90, y = 6 + hash1(i * 3 + 1) * 40;
        // Stars are kept only in the upper-left triangle where x + 1.6y is at most 100.
        if (x + y * 1.6 > 100)
            continue;
        p.setBrush(QColor(230, 235, 255, 120 + int(hash1(i * 3 + 2) * 120)));
        p.drawEllipse(QPointF(x, y), 0.55, 0.55);
    }

    // Distant shore on the horizon.
    p.setBrush(QColor(62, 78, 108));
    QPolygonF shore;
    shore << QPointF(0, 122) << QPointF(0, 116) << QPointF(30, 113) << QPointF(60, 115) << QPointF(95, 112)
          << QPointF(130, 116) << QPointF(175, 114) << QPointF(210, 117) << QPointF(240, 115) << QPointF(240, 122);
    p.drawPolygon(shore);

    // Water at the lower right (and under everything below the horizon).
    QLinearGradient water(QPointF(0, 121), QPointF(0, 180));
    water.setColorAt(0, QColor(70, 110, 150));
    water.setColorAt(1, QColor(14, 34, 66));
    p.fillRect(QRectF(0, 121, 240, 59), water);
    // Ripples catching the pale sky.
    for (int i = 0; i < 60; ++i) {
        // Ripples lie in y 131 to 178 and x 95 to 240, 4 to 16 units long, each with its own
        // alpha.
        const double y = 131 + hash1(i + 500) * 47;
        const double x = 95 + hash1(i + 700) * 145;
        const double len = 4 + hash1(i + 900) * 12;
        p.setPen(QPen(QColor(150, 200, 225, 60 + int(hash1(i + 1100) * 80)), 0.7));
        p.drawLine(QPointF(x, y), QPointF(x + len, y));
    }

    // The ship: dark hull along the right half, bow toward the right edge.
    QPainterPath hull;
    hull.moveTo(106, 104);
    hull.lineTo(216, 104);
    hull.lineTo(236, 99);                   // raked bow
    hull.cubicTo(234, 112, 228, 124, 220, 131);
    hull.lineTo(112, 131);
    hull.lineTo(108, 118);
    hull.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 32, 40));
    p.drawPath(hull);
    // Red boot-top at the waterline and a pale sheer line.
    p.save();
    // save and restore bound the clip, so only the red band stays inside the hull outline and
    // later shapes are not clipped.
    p.setClipPath(hull);
    p.fillRect(QRectF(100, 126, 140, 6), QColor(120, 34, 30));
    p.restore();
    p.setPen(QPen(QColor(160, 168, 176), 0.8));
    // The half-unit y places the 0.8-wide line over one pixel row of the unscaled picture.
    p.drawLine(QPointF(106, 104.5), QPointF(216, 104.5));
    p.drawLine(QPointF(216, 104.5), QPointF(235, 99.8));
    // Reflection of the hull.
    p.setPen(Qt::NoPen);
    // Alpha 150 lets the water show through the reflection.
    p.setBrush(QColor(16, 22, 38, 150));
    QPolygonF reflection;
    reflection << QPointF(112, 131) << QPointF(220, 131) << QPointF(214, 146) << QPointF(118, 146);
    p.drawPolygon(reflection);

    // Containers on deck.
    const QColor deck[] = {QColor(150, 52, 40), QColor(40, 78, 130), QColor(70, 112, 70), QColor(170, 116, 40),
                           QColor(112, 44, 70), QColor(52, 96, 118)};
    for (int i = 0; i < 9; ++i) {
        const double x = 150 + i * 7.6;
        // hash1 reaches 1.0, so int(hash * 2.2) is 0, 1 or 2, giving stacks of 1 to 3 containers.
        const int rows = 1 + int(hash1(i + 40) * 2.2);
        for (int r = 0; r < rows; ++r) {
            // Colours cycle through the six by column and row, and each is darkened.
            p.setBrush(deck[(i * 2 + r) % 6].darker(150));
            p.drawRect(QRectF(x, 104 - 5 * (r + 1), 7, 5));
        }
    }

    // Superstructure near the stern with lit windows, and a funnel.
    p.setBrush(QColor(198, 196, 188));
    p.drawRect(QRectF(118, 84, 24, 20));
    p.setBrush(QColor(178, 178, 174));
    p.drawRect(QRectF(114, 79, 32, 6));
    p.setBrush(QColor(40, 44, 56));
    p.drawRect(QRectF(128, 66, 9, 13));
    p.setBrush(QColor(170, 40, 34));
    p.drawRect(QRectF(128, 68, 9, 3));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            // A window is lit when its hash exceeds 0.3.
            const bool lit = hash1(row * 7 + col + 60) > 0.3;
            p.setBrush(lit ? QColor(255, 220, 120) : QColor(70, 80, 96));
            p.drawRect(QRectF(120.5 + col * 4.4, 87 + row * 5.5, 2.4, 2.4));
        }
    // Masts and a lamp at the bow.
    p.setPen(QPen(QColor(40, 40, 48), 1.0));
    p.drawLine(QPointF(224, 100), QPointF(224, 82));
    p.drawLine(QPointF(146, 84), QPointF(146, 64));
    p.setPen(Qt::NoPen);
    // The glow fades from near-opaque at the centre to fully transparent at radius 5.
    QRadialGradient bowLamp(QPointF(224, 82), 5);
    bowLamp.setColorAt(0, QColor(255, 250, 210, 255));
    bowLamp.setColorAt(1, QColor(255, 220, 120, 0));
    p.setBrush(bowLamp);
    p.drawEllipse(QPointF(224, 82), 5, 5);

    // Quay along the left and under the crane.
    p.setBrush(QColor(58, 56, 60));
    QPolygonF quay;
    quay << QPointF(0, 132) << QPointF(104, 132) << QPointF(98, 180) << QPointF(0, 180);
    p.drawPolygon(quay);
    p.setBrush(QColor(84, 80, 82));
    p.drawRect(QRectF(0, 131, 104, 3));
    // Bollard and a mooring line to the ship.
    p.setBrush(QColor(24, 24, 28));
    p.drawRect(QRectF(96, 127, 4, 5));
    p.setPen(QPen(QColor(200, 190, 170), 0.7));
    p.drawLine(QPointF(98, 128), QPointF(113, 112));

    // Stacked containers at the lower left.
    const QColor boxes[] = {QColor(176, 58, 42), QColor(46, 96, 160), QColor(220, 150, 44), QColor(64, 128, 80),
                            QColor(140, 140, 150), QColor(150, 60, 100)};
    p.setPen(Qt::NoPen);
    int k = 0;
    for (int stack = 0; stack < 5; ++stack) {
        const double x = 2 + stack * 17.5;
        // Stacks 0 to 3 are 3 or 4 containers high, alternately; the last stack is 2 high.
        const int height = stack == 4 ? 2 : 3 + (stack % 2);
        for (int level = 0; level < height; ++level) {
            const double y = 160 - level * 9;
            // k counts every container drawn, so colours keep changing across stacks as well as
            // within them.
            const QColor c = boxes[(k++ * 5 + stack) % 6].darker(125);
            p.setBrush(c);
            p.drawRect(QRectF(x, y, 16.5, 9));
            // Corrugation and a darker door end.
            p.setPen(QPen(c.darker(150), 0.6));
            // Ribs every 2.2 units stay inside the 16.5-unit container front.
            for (double rx = x + 2; rx < x + 15; rx += 2.2)
                p.drawLine(QPointF(rx, y + 1), QPointF(rx, y + 8));
            p.setPen(QPen(QColor(20, 20, 24), 0.6));
            p.drawLine(QPointF(x, y + 9), QPointF(x + 16.5, y + 9));
            p.setPen(Qt::NoPen);
        }
    }

    // The crane: a tall gantry on the quay, its boom reaching right over the ship.
    const QColor steel(36, 34, 42);
    const QColor trim(196, 120, 40);
    // Square caps extend the legs past their end points so they meet the quay and the machinery
    // house without a gap.
    p.setPen(QPen(steel, 2.2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(30, 132), QPointF(38, 40));   // legs
    p.drawLine(QPointF(78, 132), QPointF(70, 40));
    p.setPen(QPen(steel, 1.2));
    p.drawLine(QPointF(31, 110), QPointF(77, 110));  // cross beams and bracing
    p.drawLine(QPointF(33, 86), QPointF(75, 86));
    p.drawLine(QPointF(35, 62), QPointF(73, 62));
    p.drawLine(QPointF(31, 110), QPointF(75, 86));
    p.drawLine(QPointF(77, 110), QPointF(33, 86));
    p.drawLine(QPointF(33, 86), QPointF(73, 62));
    p.drawLine(QPointF(75, 86), QPointF(35, 62));
    // Machinery house on top of the legs.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 50, 58));
    p.drawRect(QRectF(32, 34, 44, 10));
    p.setBrush(trim);
    p.drawRect(QRectF(32, 42, 44, 2));
    // Boom: a lattice girder from the back-reach over the ship to x 196.
    p.setBrush(steel);
    p.drawRect(QRectF(12, 30, 186, 2.2));
    p.drawRect(QRectF(12, 37, 186, 1.6));
    p.setPen(QPen(steel, 0.8));
    // One diagonal per 6 units between the two chords forms the lattice.
    for (double x = 14; x < 196; x += 6)
        p.drawLine(QPointF(x, 31), QPointF(x + 6, 38));
    // Apex, stays and the counterweight at the back-reach.
    p.setPen(QPen(steel, 1.4));
    p.drawLine(QPointF(48, 34), QPointF(54, 10));
    p.drawLine(QPointF(62, 34), QPointF(56, 10));
    p.setPen(QPen(steel, 0.8));
    p.drawLine(QPointF(55, 10), QPointF(196, 31));
    p.drawLine(QPointF(55, 10), QPointF(140, 31));
    p.drawLine(QPointF(55, 10), QPointF(14, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 58, 66));
    p.drawRect(QRectF(8, 38, 16, 8));
    // Trolley with the spreader hanging over the ship.
    p.setBrush(QColor(58, 56, 64));
    p.drawRect(QRectF(168, 38, 10, 5));
    p.setPen(QPen(QColor(30, 30, 34), 0.6));
    p.drawLine(QPointF(170, 43), QPointF(170, 84));
    p.drawLine(QPointF(176, 43), QPointF(176, 84));
    p.setPen(Qt::NoPen);
    p.setBrush(trim.darker(120));
    p.drawRect(QRectF(165, 84, 16, 3));
    // Operator cab under the boom.
    p.setBrush(QColor(70, 70, 78));
    p.drawRect(QRectF(82, 38, 9, 7));
    p.setBrush(QColor(255, 214, 120));
    p.drawRect(QRectF(83.5, 39.5, 6, 3));

    // Lamps along the crane, each with a glow, and their streaks on the water.
    const QPointF lamps[] = {{36, 46}, {72, 46}, {100, 39}, {130, 39}, {160, 39}, {192, 39}, {54, 12}, {34, 88}, {76, 88}};
    // Each lamp is a glow fading to transparent at radius 7, with a small bright core drawn over
    // it.
    for (const QPointF& lamp : lamps) {
        QRadialGradient g(lamp, 7);
        g.setColorAt(0, QColor(255, 246, 200, 230));
        g.setColorAt(0.25, QColor(255, 214, 120, 140));
        g.setColorAt(1, QColor(255, 190, 90, 0));
        p.setBrush(g);
        p.drawEllipse(lamp, 7, 7);
        p.setBrush(QColor(255, 252, 230));
        p.drawEllipse(lamp, 1.1, 1.1);
    }
    for (int i = 0; i < 24; ++i) {
        // The streaks lie in x 150 to 210 and y 148 to 176, 2 to 7 units long.
        const double x = 150 + hash1(i + 1300) * 60;
        const double y = 148 + hash1(i + 1400) * 28;
        p.setPen(QPen(QColor(255, 210, 120, 70 + int(hash1(i + 1500) * 90)), 0.8));
        p.drawLine(QPointF(x, y), QPointF(x + 2 + hash1(i + 1600) * 5, y));
    }
}

// Fades the picture into white over an irregular border 5 to 15 pixels wide; the corners and
// the outermost pixels become pure white.
void fadeEdges(QImage& image)
{
    // Only ever called on RGB32 images here, whose pixel and setPixel values are plain colours.
    const int w = image.width(), h = image.height();
    const double perimeter = 2.0 * (w + h);
    // t is the position along the perimeter, clockwise from the top-left corner; the border width
    // is 5 plus 10 times a noise value that stays in [0, 1] because the weights 0.6 and 0.4 add up
    // to 1.
    auto borderAt = [&](double t) {   // t runs once round the picture
        const double n = 0.6 * noise1(t / 23.0) + 0.4 * noise1(t / 7.0 + 100);
        return 5.0 + 10.0 * n;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distance to each edge, with the position along it for the border's width.
            const double dl = x, dr = w - 1 - x, dt = y, db = h - 1 - y;
            double factor = 1.0;
            // Positions run top from the left, right downward, bottom from the right, and left
            // upward, so the border's width changes smoothly round each corner.
            const std::array<std::pair<double, double>, 4> edges{{
                {dt, double(x)}, {dr, w + double(y)}, {db, w + h + double(w - x)}, {dl, 2.0 * w + h + double(h - y)}}};
            for (const auto& [distance, along] : edges) {
                // fmod folds a position of exactly the perimeter back to 0.
                const double border = borderAt(std::fmod(along, perimeter));
                // Pixels within 1.5 of an edge get 0 and turn white; past that the factor rises to
                // 1 over the border width, so with a border of 10, distance 6.5 gives 0.5.
                const double f = std::clamp((distance - 1.5) / border, 0.0, 1.0);
                // The nearest edge governs, so each pixel keeps the smallest factor of the four.
                factor = std::min(factor, f);
            }
            // Round the corners off so that they are white well inside.
            const double cx = std::min(dl, dr), cy = std::min(dt, db);
            const double corner = 13.0;
            if (cx < corner && cy < corner) {
                // d is how far the pixel lies inside a circle of radius 13 centred 13 pixels in
                // from the corner; the corner pixel gives 13 - 18.4, below 0, so it turns white.
                const double d = corner - std::hypot(corner - cx, corner - cy);
                factor = std::min(factor, std::clamp((d - 1.0) / 9.0, 0.0, 1.0));
            }
            // A smoothstep softens the ramp at both ends.
            factor = factor * factor * (3 - 2 * factor);
            const QRgb c = image.pixel(x, y);
            // Blends toward white: factor 0 gives 255, and factor 1 keeps the colour.
            const auto mix = [&](int v) { return int(std::lround(255 - (255 - v) * factor)); };
            // Pixels with factor 0 are set to exact white, so they, and only they, map to the
            // table's white entry.
            image.setPixel(x, y, factor <= 0.0 ? qRgb(255, 255, 255) : qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c))));
        }
}

void writeDefaultPicture(const QString& outDir, const QString& previewDir)
{
    // The picture is drawn at three times its size and scaled down smoothly, which averages each 3
    // x 3 block into one pixel.
    constexpr int w = 240, h = 180, scale = 3;
    QImage big(w * scale, h * scale, QImage::Format_RGB32);
    {
        QPainter p(&big);
        p.scale(scale, scale);
        drawHarbour(p);
    }
    // Converted back to RGB32 so that fadeEdges and the palette search work on opaque colours.
    QImage image = big.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    fadeEdges(image);

    // Table: pure white first, a ramp of 32 grays (so that a gray copy of the picture, which keeps
    // this table, is truly gray), then 223 colours for the rest of the picture.
    std::vector<QRgb> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                pixels.push_back(image.pixel(x, y));
    // White is entry 0, so every border pixel that fadeEdges made white uses index 0.
    std::vector<QRgb> table{qRgb(255, 255, 255)};
    constexpr int grays = 32;
    for (int level = 0; level < grays; ++level)
        table.push_back(qRgb(level * 8 + 4, level * 8 + 4, level * 8 + 4));
    // 256 - 1 - 32 = 223 entries come from median cut.
    for (QRgb c : medianCut(pixels, 256 - 1 - grays))
        table.push_back(c);
    // The first 33 entries, white and the grays, stay fixed; only the median-cut entries move.
    refine(table, pixels, 6, 1 + grays);
    // Median cut may return fewer than 223 entries; black fills the table up to 256.
    while (table.size() < 256)
        table.push_back(qRgb(0, 0, 0));

    std::vector<std::uint8_t> indices(std::size_t(w) * h);
    int whites = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            int index = 0;
            if ((c & 0xFFFFFF) != 0xFFFFFF) {
                // Integer division truncates toward zero, so the offset runs from (0 - 32) / 8 =
                // -4 to (63 - 32) / 8 = 3; the same offset is applied to all three channels.
                const int d = (bayer8[y % 8][x % 8] - 32) / 8;   // about +-4 levels
                index = nearest(table, std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                                std::clamp(qBlue(c) + d, 0, 255));
            }
            // Only the border's pure white pixels take the white entry.
            if (index == 0 && (c & 0xFFFFFF) != 0xFFFFFF)
                index = nearest(std::vector<QRgb>(table.begin() + 1, table.end()), qRed(c), qGreen(c), qBlue(c)) + 1;
            whites += index == 0;
            indices[std::size_t(y) * w + x] = std::uint8_t(index);
        }
    // The white count is printed so that a run shows how much of the picture went to the border.
    std::printf("default picture: %d white pixels\n", whites);
    writeFile(outDir + "/default.bmp",
              bmpFile(w, h, 8, table, [&](int x, int y) { return std::uint32_t(indices[std::size_t(y) * w + x]); }));

    // The preview is rebuilt from the indices, so it shows the quantised and dithered result as
    // written.
    QImage shown(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shown.setPixel(x, y, table[indices[std::size_t(y) * w + x]]);
    savePreview(previewDir, "default", shown, 4, qRgb(255, 255, 255));
}

// ---------------------------------------------------------------------------------------------
// Toolbar icons, 25 x 25. Drawn with antialiasing on an empty ARGB image; the mask takes every
// pixel that is mostly covered, and edge pixels are flattened over the light button face.

constexpr int iconSize = 25;

// Round caps and joins keep one-unit outlines from showing spikes at corners.
QPen outline(QColor c, double width = 1.0) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void drawOpenFolder(QPainter& p, double x, double y)
{
    const QColor olive(84, 80, 16);
    // Back of the folder with its tab.
    QPainterPath back;
    // Half-unit coordinates centre one-unit lines on pixel rows and columns, so the outlines stay
    // sharp.
    back.moveTo(x + 0.5, y + 3.5);
    back.lineTo(x + 0.5, y + 13.5);
    back.lineTo(x + 13.5, y + 13.5);
    back.lineTo(x + 13.5, y + 3.5);
    back.lineTo(x + 6.5, y + 3.5);
    back.lineTo(x + 5.5, y + 1.5);
    back.lineTo(x + 1.5, y + 1.5);
    back.closeSubpath();
    p.setPen(outline(olive));
    p.setBrush(QColor(222, 176, 40));
    p.drawPath(back);
    // A sheet of paper peeking out.
    p.setBrush(QColor(252, 252, 244));
    p.setPen(outline(QColor(150, 146, 120)));
    p.drawRect(QRectF(x + 2.5, y + 4.5, 9, 6));
    // Front flap, opened forward.
    QPolygonF front;
    front << QPointF(x + 0.5, y + 13.5) << QPointF(x + 3.5, y + 6.5) << QPointF(x + 16.5, y + 6.5) << QPointF(x + 13.5, y + 13.5);
    p.setPen(outline(olive));
    QLinearGradient fill(QPointF(x, y + 6), QPointF(x, y + 14));
    fill.setColorAt(0, QColor(255, 236, 120));
    fill.setColorAt(1, QColor(246, 204, 60));
    p.setBrush(fill);
    p.drawPolygon(front);
}

void drawLoadIcon(QPainter& p)
{
    // The second folder is drawn later, lower and further left, so it covers part of the first.
    drawOpenFolder(p, 7, 2);
    drawOpenFolder(p, 1, 9);
}

void drawSaveIcon(QPainter& p)
{
    QPainterPath body;
    body.moveTo(2.5, 2.5);
    body.lineTo(19.5, 2.5);
    body.lineTo(22.5, 5.5);
    body.lineTo(22.5, 22.5);
    body.lineTo(2.5, 22.5);
    body.closeSubpath();
    p.setPen(outline(Qt::black));
    // The diagonal gradient darkens the blue from the top-left corner to the bottom-right.
    QLinearGradient blue(QPointF(2, 2), QPointF(22, 22));
    blue.setColorAt(0, QColor(70, 110, 230));
    blue.setColorAt(1, QColor(24, 56, 170));
    p.setBrush(blue);
    p.drawPath(body);
    // Metal shutter with its slot at the top.
    p.setPen(outline(QColor(60, 60, 68)));
    p.setBrush(QColor(188, 190, 198));
    p.drawRect(QRectF(6.5, 2.5, 11, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(72, 72, 80));
    p.drawRect(QRectF(13, 4, 3, 4));
    // White label with ruled lines.
    p.setPen(outline(QColor(40, 40, 60)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 12.5, 14, 10));
    p.setPen(QPen(QColor(120, 150, 220), 1));
    p.drawLine(QPointF(7.5, 15.5), QPointF(17.5, 15.5));
    p.drawLine(QPointF(7.5, 18.5), QPointF(17.5, 18.5));
}

void drawBrush(QPainter& p, QPointF top, QPointF bottom, QColor handle, QColor tip)
{
    // A wide dark stroke under a narrower coloured one gives the handle a dark outline.
    p.setPen(QPen(QColor(60, 44, 20), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(top, bottom);
    p.setPen(QPen(handle, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(top, bottom);
    // Metal ferrule and the coloured tip above it.
    const QPointF dir = (top - bottom) / std::hypot(top.x() - bottom.x(), top.y() - bottom.y());
    p.setPen(QPen(QColor(150, 150, 160), 2.4, Qt::SolidLine, Qt::FlatCap));
    // The ferrule is a flat-capped segment 2 units long, centred on top.
    p.drawLine(top - dir * 1.0, top + dir * 1.0);
    p.setPen(QPen(QColor(30, 30, 30), 3.4, Qt::SolidLine, Qt::RoundCap));
    // The tip runs from 1.8 to 3.6 units beyond top: first in dark and wider, then in its colour,
    // giving it an outline.
    p.drawLine(top + dir * 1.8, top + dir * 3.6);
    p.setPen(QPen(tip, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(top + dir * 1.8, top + dir * 3.6);
}

void drawPaintIcon(QPainter& p)
{
    // Green brush leaning at the left, behind the pot.
    drawBrush(p, QPointF(4.5, 7.5), QPointF(9.5, 22.5), QColor(40, 150, 50), QColor(60, 200, 70));
    // Brushes standing in the pot.
    drawBrush(p, QPointF(10.5, 6.5), QPointF(12, 14), QColor(170, 120, 60), QColor(220, 30, 30));
    drawBrush(p, QPointF(15.5, 4.5), QPointF(15.5, 14), QColor(170, 120, 60), QColor(40, 70, 220));
    drawBrush(p, QPointF(20.5, 7.5), QPointF(18.5, 14), QColor(170, 120, 60), QColor(255, 255, 255));
    // The pot.
    QPainterPath pot;
    pot.moveTo(8.5, 14.5);
    pot.lineTo(22.5, 14.5);
    pot.lineTo(21.5, 22.5);
    pot.quadTo(15.5, 24.5, 9.5, 22.5);
    pot.closeSubpath();
    p.setPen(outline(QColor(100, 72, 0)));
    QLinearGradient yellow(QPointF(8, 0), QPointF(23, 0));
    yellow.setColorAt(0, QColor(255, 232, 80));
    yellow.setColorAt(0.4, QColor(255, 246, 160));
    yellow.setColorAt(1, QColor(222, 170, 20));
    p.setBrush(yellow);
    p.drawPath(pot);
    p.setBrush(QColor(200, 150, 10));
    // The ellipse over the top edge forms the pot's rim, and is drawn after the brushes so it
    // covers their lower ends.
    p.drawEllipse(QRectF(8.5, 13, 14, 3));
}

void drawPage(QPainter& p, QRectF r, bool dottedEdge)
{
    p.setPen(outline(QColor(90, 90, 100)));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(40, 80, 210), 1));
    // Ruled lines every 2 units, stopping 1.5 above the bottom edge.
    for (double y = r.top() + 3; y < r.bottom() - 1.5; y += 2) {
        // Lines whose whole-number y is a multiple of 3 end 3 units short; with the top at 1.5, y
        // 4.5 is full length and y 6.5 is short.
        const double end = r.right() - 2 - (int(y) % 3 == 0 ? 3 : 0);
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(end, y));
    }
    if (dottedEdge) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 0));
        // Yellow 1 x 1 squares every 2 units mark the left edge and then the top edge.
        for (double y = r.top(); y <= r.bottom() + 0.5; y += 2)
            p.drawRect(QRectF(r.left() - 0.5, y - 0.5, 1, 1));
        for (double x = r.left(); x <= r.right() + 0.5; x += 2)
            p.drawRect(QRectF(x - 0.5, r.top() - 0.5, 1, 1));
    }
}

void drawCopyIcon(QPainter& p)
{
    drawPage(p, QRectF(2.5, 1.5, 12, 15), false);
    // The second page is drawn later and covers the lower right of the first.
    drawPage(p, QRectF(9.5, 7.5, 13, 16), true);
}

void drawExitIcon(QPainter& p)
{
    // Light through the doorway, spilling onto the floor.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 246, 170));
    // The light is painted before the frame and the leaf, so both lie over it.
    p.drawRect(QRectF(9, 3, 12, 19));
    QPolygonF spill;
    spill << QPointF(9, 22) << QPointF(21, 22) << QPointF(24, 24.5) << QPointF(11, 24.5);
    p.setBrush(QColor(255, 240, 150, 170));
    p.drawPolygon(spill);
    // Black frame.
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8, 2, 14, 21));
    // The dark red leaf swung open to the left, in perspective.
    QPolygonF leaf;
    leaf << QPointF(8, 2) << QPointF(2.5, 5.5) << QPointF(2.5, 22.5) << QPointF(8, 23.5);
    p.setPen(outline(QColor(40, 0, 0)));
    QLinearGradient red(QPointF(2, 0), QPointF(8, 0));
    red.setColorAt(0, QColor(150, 20, 20));
    red.setColorAt(1, QColor(100, 10, 12));
    p.setBrush(red);
    p.drawPolygon(leaf);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 60));
    // The yellow dot on the leaf is the door handle.
    p.drawEllipse(QPointF(3.9, 13.5), 0.9, 0.9);
}

void drawTheatreMask(QPainter& p, QPointF c, bool happy)
{
    QPainterPath face;
    face.moveTo(c.x() - 5, c.y() - 5);
    face.quadTo(c.x(), c.y() - 7.0, c.x() + 5, c.y() - 5);
    face.cubicTo(c.x() + 5.5, c.y() + 1, c.x() + 3, c.y() + 6.5, c.x(), c.y() + 6.5);
    face.cubicTo(c.x() - 3, c.y() + 6.5, c.x() - 5.5, c.y() + 1, c.x() - 5, c.y() - 5);
    p.setPen(outline(QColor(110, 50, 80)));
    p.setBrush(QColor(255, 212, 222));
    p.drawPath(face);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 20, 50));
    // Eyes: slanted down outward for sorrow, up for joy.
    const double tilt = happy ? 0.7 : -0.7;
    for (int side : {-1, 1}) {
        QPolygonF eye;
        const double ex = c.x() + side * 2.3, ey = c.y() - 1.8;
        eye << QPointF(ex - 1.3, ey + (side < 0 ? tilt : -tilt) * 0.8) << QPointF(ex + 1.3, ey + (side < 0 ? -tilt : tilt) * 0.8)
            << QPointF(ex, ey + 1.2);
        p.drawPolygon(eye);
    }
    QPainterPath mouth;
    // The happy mouth's control point lies below its ends, so it curves down; the sad mouth's lies
    // above, so it curves up.
    if (happy) {
        mouth.moveTo(c.x() - 2.6, c.y() + 2);
        mouth.quadTo(c.x(), c.y() + 5.6, c.x() + 2.6, c.y() + 2);
        mouth.closeSubpath();
    } else {
        mouth.moveTo(c.x() - 2.4, c.y() + 4.6);
        mouth.quadTo(c.x(), c.y() + 1.6, c.x() + 2.4, c.y() + 4.6);
        mouth.closeSubpath();
    }
    p.drawPath(mouth);
}

void drawMaskIcon(QPainter& p)
{
    QRadialGradient disc(QPointF(10, 9), 14);
    disc.setColorAt(0, QColor(176, 176, 250));
    disc.setColorAt(1, QColor(110, 110, 210));
    p.setPen(outline(QColor(70, 70, 150)));
    p.setBrush(disc);
    p.drawEllipse(QRectF(0.5, 0.5, 24, 24));
    drawTheatreMask(p, QPointF(15.5, 14.5), false);
    // The happy mask is drawn second, over part of the sad one.
    drawTheatreMask(p, QPointF(9.0, 10.0), true);
}

struct Icon {
    // color holds the flattened icon; its transparent pixels are black.
    QImage color;    // RGB32
    QImage argb;     // as drawn, for previews
    // One flag per pixel, row-major, true where the mask should show the background.
    std::vector<bool> transparent;
};

Icon renderIcon(void (*draw)(QPainter&))
{
    QImage argb(iconSize, iconSize, QImage::Format_ARGB32);
    // Starting fully transparent means untouched pixels have alpha 0 and fall into the mask.
    argb.fill(Qt::transparent);
    {
        QPainter p(&argb);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    Icon icon{QImage(iconSize, iconSize, QImage::Format_RGB32), argb, std::vector<bool>(iconSize * iconSize)};
    const QRgb face = qRgb(236, 236, 236);
    for (int y = 0; y < iconSize; ++y)
        for (int x = 0; x < iconSize; ++x) {
            const QRgb c = argb.pixel(x, y);
            const int a = qAlpha(c);
            // Pixels below alpha 100 count as background; everything else is kept in the colour
            // image.
            const bool clear = a < 100;
            icon.transparent[std::size_t(y) * iconSize + x] = clear;
            if (clear) {
                // Transparent pixels are set to black in the colour image.
                icon.color.setPixel(x, y, qRgb(0, 0, 0));
                continue;
            }
            // Unpremultiplied colour flattened over the face colour.
            const auto mix = [&](int v, int f) { return (v * a + f * (255 - a)) / 255; };
            icon.color.setPixel(x, y, qRgb(mix(qRed(c), qRed(face)), mix(qGreen(c), qGreen(face)), mix(qBlue(c), qBlue(face))));
        }
    return icon;
}

void writeToolbarIcons(const QString& outDir, const QString& previewDir)
{
    // The order of this array sets the file numbers toolbar0 to toolbar5.
    void (*draws[])(QPainter&) = {drawLoadIcon, drawSaveIcon, drawPaintIcon, drawCopyIcon, drawExitIcon, drawMaskIcon};
    // Each icon gets a 29-pixel cell with a 2-pixel margin on the preview sheet.
    QImage sheet(6 * (iconSize + 4), iconSize + 4, QImage::Format_RGB32);
    sheet.fill(qRgb(236, 236, 236));
    for (int i = 0; i < 6; ++i) {
        const Icon icon = renderIcon(draws[i]);
        const QString base = outDir + QString("/toolbar%1").arg(i);
        // 24 bpp with no table, so the file's bits begin at offset 54.
        writeFile(base + ".bmp", bmpFile(iconSize, iconSize, 24, {}, [&](int x, int y) { return std::uint32_t(icon.color.pixel(x, y)); }));
        // Transparent pixels write 1, which selects the white entry of the two-entry table.
        writeFile(base + "-mask.bmp",
                  bmpFile(iconSize, iconSize, 1, {qRgb(0, 0, 0), qRgb(255, 255, 255)},
                          [&](int x, int y) { return std::uint32_t(icon.transparent[std::size_t(y) * iconSize + x]); }));
        QPainter p(&sheet);
        for (int y = 0; y < iconSize; ++y)
            for (int x = 0; x < iconSize; ++x)
                if (!icon.transparent[std::size_t(y) * iconSize + x])
                    sheet.setPixel(2 + i * (iconSize + 4) + x, 2 + y, icon.color.pixel(x, y));
    }
    savePreview(previewDir, "toolbar", sheet, 8, qRgb(236, 236, 236));
}

// ---------------------------------------------------------------------------------------------
// Application icon: 32 x 32, the 16 standard colours, office towers on a clear background.

const std::vector<QRgb> vga16 = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// Each value is an index into vga16; Clear (-1) marks a transparent pixel and is never a table
// index.
enum Vga { Black = 0, Navy = 4, Teal = 6, Silver = 7, Gray = 8, Yellow = 11, Blue = 12, Aqua = 14, White = 15, Clear = -1 };

// left, top and width are in pixels of the 32 x 32 grid; each tower runs down to the bottom row.
struct Tower {
    int left, top, width;
    Vga face, side, window, lit;
    int windowStep;
};

void writeMainIcon(const QString& outDir, const QString& previewDir)
{
    constexpr int n = 32;
    // Indexed as px[y][x]; every cell starts Clear.
    std::array<std::array<int, n>, n> px;
    for (auto& row : px)
        row.fill(Clear);
    // Inclusive rectangle, clipped to the grid.
    auto fill = [&](int x0, int y0, int x1, int y1, int v) {
        for (int y = std::max(0, y0); y <= std::min(n - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(n - 1, x1); ++x)
                px[y][x] = v;
    };
    // Back to front: each tower has a lit face, a darker side, an outline and rows of windows.
    const Tower towers[] = {
        {17, 5, 9, Silver, Gray, Gray, White, 3},
        {5, 9, 8, Silver, Gray, Gray, White, 3},
        {10, 1, 10, Blue, Navy, Navy, Aqua, 3},
        {21, 14, 9, Blue, Navy, Navy, Aqua, 3},
        {1, 17, 9, Gray, Black, Black, Silver, 3},
        {12, 19, 8, Silver, Gray, Gray, White, 3},
    };
    int k = 0;
    // Towers are drawn back to front, so later ones overwrite earlier cells.
    for (const Tower& t : towers) {
        const int right = t.left + t.width - 1, bottom = n - 1;
        // The whole tower is filled black first; the face is then inset by one cell at the left,
        // top and right, leaving a black outline.
        fill(t.left, t.top, right, bottom, Black);
        fill(t.left + 1, t.top + 1, right - 1, bottom, t.face);
        // The side is two columns wide, just inside the right outline.
        fill(right - 2, t.top + 1, right - 1, bottom, t.side);
        // Roof detail: an antenna on the tallest, a parapet on the others.
        if (t.top <= 1)
            fill(t.left + t.width / 2, 0, t.left + t.width / 2, t.top, Black);
        // Window rows start 3 below the top and repeat every windowStep; columns start 2 in, every
        // other cell, stopping before the side.
        for (int y = t.top + 3; y < bottom - 1; y += t.windowStep)
            for (int x = t.left + 2; x < right - 2; x += 2)
                px[y][x] = ((x * 7 + y * 3 + k) % 5 == 0) ? Yellow : (((x + y) % 3) ? t.window : t.lit);
        ++k;
    }
    // Entrance doors of the front towers.
    fill(15, 28, 16, 31, Black);
    fill(4, 28, 5, 31, Aqua);

    // Clear cells take index 0 in the colour rows; their bit in the AND mask makes them
    // transparent.
    auto index = [&](int x, int y) { return px[y][x] < 0 ? 0 : px[y][x]; };
    auto clear = [&](int x, int y) { return px[y][x] < 0; };

    // One image: header with doubled height, 16-entry table, 4-bpp colour rows, 1-bpp mask rows.
    const Bytes xorBits = packRows(n, n, 4, [&](int x, int y) { return std::uint32_t(index(x, y)); });
    const Bytes andBits = packRows(n, n, 1, [&](int x, int y) { return std::uint32_t(clear(x, y)); });
    Bytes image;
    // Height 2n because the colour rows and the mask rows follow each other; colorsUsed 0 means
    // the full 16-entry table at 4 bpp.
    putInfoHeader(image, n, 2 * n, 4, std::uint32_t(xorBits.size() + andBits.size()), 0);
    putPalette(image, vga16);
    image.insert(image.end(), xorBits.begin(), xorBits.end());
    image.insert(image.end(), andBits.begin(), andBits.end());

    // The icon header: reserved 0, type 1, and one directory entry of 16 bytes.
    Bytes ico;
    put16(ico, 0);
    put16(ico, 1);    // icon
    put16(ico, 1);    // one image
    ico.push_back(n);
    ico.push_back(n);
    ico.push_back(16);   // colours
    ico.push_back(0);
    put16(ico, 1);       // planes
    put16(ico, 4);       // bits per pixel
    put32(ico, std::uint32_t(image.size()));
    // The image follows the 6-byte header and the single 16-byte entry, at offset 22.
    put32(ico, 6 + 16);
    ico.insert(ico.end(), image.begin(), image.end());
    writeFile(outDir + "/mainicon.ico", ico);

}

// ---------------------------------------------------------------------------------------------
// The application icon for desktops: the same towers drawn as shapes on a 256-unit square, in
// full colour with shaded faces, at each size of the icon theme and as SVG. Edges are placed on
// whole pixels at every size, so the small icons stay sharp; windows are left out where they
// would be less than a pixel.

struct IconShape {
    QRectF rect;      // in units of the 256-unit square
    QColor top;       // shaded from top to bottom
    QColor bottom;
    bool outlined;    // a dark edge one pixel wide at 32 pixels
    bool detail;      // left out below 32 pixels
};

std::vector<IconShape> applicationIconShapes()
{
    // With 8 units to a cell, the grid of writeMainIcon maps onto the 256-unit square.
    constexpr double unit = 8; // one pixel of the 32-pixel icon
    const auto color = [](Vga v) { return QColor(vga16[std::size_t(v)]); };
    // Same positions as writeMainIcon's towers, with their own shaded colours.
    const struct {
        int left, top, width;
        QColor faceTop, faceBottom, side, window, lit;
    } towers[] = {
        {17, 5, 9, QColor(226, 230, 236), QColor(160, 168, 180), QColor(112, 118, 130), QColor(96, 104, 118), QColor(250, 250, 250)},
        {5, 9, 8, QColor(220, 224, 232), QColor(150, 158, 170), QColor(104, 110, 122), QColor(90, 98, 112), QColor(250, 250, 250)},
        {10, 1, 10, QColor(72, 132, 232), QColor(24, 64, 168), QColor(16, 36, 110), QColor(14, 30, 92), QColor(120, 230, 255)},
        {21, 14, 9, QColor(60, 120, 220), QColor(20, 56, 150), QColor(14, 32, 100), QColor(12, 28, 84), QColor(120, 230, 255)},
        {1, 17, 9, QColor(136, 140, 150), QColor(78, 82, 92), QColor(40, 42, 48), QColor(36, 38, 44), QColor(210, 214, 222)},
        {12, 19, 8, QColor(230, 232, 238), QColor(170, 176, 188), QColor(118, 124, 136), QColor(98, 106, 120), QColor(250, 250, 250)},
    };
    std::vector<IconShape> shapes;
    int k = 0;
    for (const auto& t : towers) {
        const double left = t.left * unit, top = t.top * unit, width = t.width * unit;
        if (t.top <= 1) // an antenna on the tallest
            shapes.push_back({QRectF(left + (t.width / 2) * unit, 0, unit, top + unit), color(Black), color(Black), false, false});
        // The face covers the whole tower down to 256; its dark outline is added when drawn.
        shapes.push_back({QRectF(left, top, width, 256 - top), t.faceTop, t.faceBottom, true, false});
        // The side matches the icon's two columns inside the right outline, starting one cell
        // below the top.
        shapes.push_back({QRectF(left + width - 3 * unit, top + unit, 2 * unit, 256 - top - unit), t.side, t.side, false, false});
        const int right = t.left + t.width - 1;
        // The same window loop as writeMainIcon, with the bottom row 31 and a step of 3, so the
        // windows land on the same cells.
        for (int y = t.top + 3; y < 31 - 1; y += 3)
            for (int x = t.left + 2; x < right - 2; x += 2) {
                // The same colour rule as writeMainIcon, with the same k per tower, so the two
                // icons agree window by window.
                const QColor c = ((x * 7 + y * 3 + k) % 5 == 0) ? color(Yellow) : (((x + y) % 3) ? t.window : t.lit);
                // Windows are marked as detail, so drawApplicationIcon leaves them out below 32
                // pixels.
                shapes.push_back({QRectF(x * unit, y * unit, unit, unit), c, c, false, true});
            }
        ++k;
    }
    // The doors of writeMainIcon: black at columns 15 and 16, aqua at 4 and 5, rows 28 to 31.
    shapes.push_back({QRectF(15 * unit, 28 * unit, 2 * unit, 4 * unit), color(Black), color(Black), false, false});
    shapes.push_back({QRectF(4 * unit, 28 * unit, 2 * unit, 4 * unit), color(Aqua), color(Aqua), false, false});
    return shapes;
}

// Rounds each edge to the nearest pixel and keeps at least one pixel per side; at 16 pixels a
// window from 96 to 104 units maps to 6 and lround(6.5) = 7, one pixel wide.
QRect onPixels(const QRectF& units, double scale)
{
    const int left = int(std::lround(units.left() * scale));
    const int top = int(std::lround(units.top() * scale));
    const int right = std::max(left + 1, int(std::lround(units.right() * scale)));
    const int bottom = std::max(top + 1, int(std::lround(units.bottom() * scale)));
    // QRect's corner form is inclusive, hence right - 1 and bottom - 1.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QImage drawApplicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const double scale = size / 256.0;
    // The outline is one 32-pixel cell wide scaled to the size, but never under 1 pixel: 1 at 16
    // and 32, 8 at 256.
    const int edge = std::max(1, int(std::lround(scale * 8)));
    for (const IconShape& shape : applicationIconShapes()) {
        // Windows are skipped below 32 pixels, where they would be under a pixel.
        if (shape.detail && size < 32)
            continue;
        const QRect r = onPixels(shape.rect, scale);
        if (shape.outlined) {
            p.fillRect(r, QColor(vga16[Black]));
            // The inset leaves the outline on the left, top and right only; the face runs to the
            // bottom edge.
            const QRect inner = r.adjusted(edge, edge, -edge, 0);
            QLinearGradient shade(inner.topLeft(), inner.bottomLeft());
            shade.setColorAt(0, shape.top);
            shade.setColorAt(1, shape.bottom);
            p.fillRect(inner, shade);
        } else if (shape.top == shape.bottom) {
            p.fillRect(r, shape.top);
        } else {
            QLinearGradient shade(r.topLeft(), r.bottomLeft());
            shade.setColorAt(0, shape.top);
            shade.setColorAt(1, shape.bottom);
            p.fillRect(r, shade);
        }
    }
    return image;
}

// The colour as #rrggbb, without alpha.
QString svgColor(const QColor& c) { return c.name(QColor::HexRgb); }

QByteArray applicationIconSvg()
{
    QString body;
    QString gradients;
    int gradient = 0;
    const auto rect = [](const QRectF& r, const QString& fill) {
        return QString("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(fill);
    };
    for (const IconShape& shape : applicationIconShapes()) {
        QRectF r = shape.rect;
        if (shape.outlined) {
            body += rect(r, svgColor(QColor(vga16[Black])));
            // The 8-unit inset matches the pixel outline at 256, again with no inset at the
            // bottom.
            r = r.adjusted(8, 8, -8, 0);
        }
        if (shape.top == shape.bottom) {
            body += rect(r, svgColor(shape.top));
            continue;
        }
        // Each two-colour shape gets its own numbered gradient, so the ids never repeat.
        const QString id = QString("shade%1").arg(gradient++);
        // With SVG's default bounding-box units, 0 to 1 spans each rectangle from top to bottom,
        // as the painted gradient does.
        gradients += QString("    <linearGradient id=\"%1\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                             "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/>"
                             "</linearGradient>\n")
                         .arg(id, svgColor(shape.top), svgColor(shape.bottom));
        body += rect(r, "url(#" + id + ")");
    }
    // Gradients go into defs ahead of the rectangles that refer to them.
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                   "  <defs>\n%1  </defs>\n%2</svg>\n")
        .arg(gradients, body)
        .toUtf8();
}

void writeApplicationIcons(const QString& outDir, const QString& previewDir)
{
    const QString dir = outDir + "/icons";
    QDir().mkpath(dir);
    // Sheet width: the eight sizes add up to 590, plus 9 gaps of 4 pixels, 626 in all; its height
    // fits the largest icon with a margin.
    QImage sheet(16 + 22 + 24 + 32 + 48 + 64 + 128 + 256 + 9 * 4, 256 + 8, QImage::Format_RGB32);
    sheet.fill(qRgb(236, 236, 236));
    QPainter onSheet(&sheet);
    int x = 4;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon = drawApplicationIcon(size);
        const QString name = QString("%1/pallorin-%2.png").arg(dir).arg(size);
        // A failed save ends the program with status 1, as writeFile does.
        if (!icon.save(name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            std::exit(1);
        }
        std::printf("%s\n", qPrintable(name));
        onSheet.drawImage(x, 4, icon);
        x += size + 4;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves no partial SVG.
    QSaveFile svg(dir + "/pallorin.svg");
    if (!svg.open(QIODevice::WriteOnly) || svg.write(applicationIconSvg()) < 0 || !svg.commit()) {
        std::fprintf(stderr, "cannot write %s/pallorin.svg\n", qPrintable(dir));
        std::exit(1);
    }
    std::printf("%s/pallorin.svg\n", qPrintable(dir));
    // The painter is ended before the sheet is saved as a preview.
    onSheet.end();
    savePreview(previewDir, "application-icons", sheet, 1, qRgb(236, 236, 236));
}

} // namespace

int main(int argc, char** argv)
{
    // A platform already set in the environment is kept; otherwise the tool runs offscreen, with
    // no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object exists before any painting.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw-resources OUT_DIR [PREVIEW_DIR]\n");
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString previewDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The output folder is created first, so each writer only needs to create its own subfolders.
    QDir().mkpath(outDir);
    if (!previewDir.isEmpty())
        QDir().mkpath(previewDir);
    // The four writers share no state.
    writeDefaultPicture(outDir, previewDir);
    writeToolbarIcons(outDir, previewDir);
    writeMainIcon(outDir, previewDir);
    writeApplicationIcons(outDir, previewDir);
    return 0;
}
