#pragma once

#include "platform/metafile/emfplus/EmfPlusImage.h"
#include "platform/metafile/records/EmfPlusRecords.h"
#include "platform/metafile/emfplus/EmfPlusText.h"

#include <QColor>
#include <QGradientStops>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

class ByteReader;

// EMF+ graphics objects as the player keeps them, read from their serialized form (every
// reader takes the object's data, version field included, and gives nothing when the data is
// short or makes no sense). Geometry stays in world units, as the records give it.

struct PlusBrush {
    emfplus::BrushType type = emfplus::BrushType::Solid;
    QColor color{0, 0, 0};                 // solid; hatch foreground; gradient start / centre
    QColor background{0, 0, 0, 0};         // hatch background
    std::uint32_t hatchStyle = 0;
    emfplus::WrapMode wrap = emfplus::WrapMode::Tile;
    std::optional<QTransform> transform;   // brush space to world
    // Gradients: the linear one runs across rect from its left edge to its right edge; the
    // path one from the centre (stop 0) to the boundary (stop 1).
    QRectF rect;
    QGradientStops stops;
    QPointF center;
    QPainterPath boundary;
    std::optional<QPointF> focusScales;
    std::vector<QColor> surround;          // a path gradient's colours at its boundary points
    // How a gradient blends from its first colour to its second: with preset colours the stops
    // alone give the colours; with blend factors, blendFactors holds (position, share of the
    // second colour), in order.
    bool presetColors = false;
    std::vector<std::pair<double, double>> blendFactors;
    std::shared_ptr<const PlusImage> texture; // a texture brush's image
};

// What a pen draws at one end of an open figure, beyond what Qt's own caps give: shapes in
// pen widths, the y axis pointing out of the line at its end and x across it. Empty: the
// line ends as its Qt cap makes it.
struct PlusLineCap {
    QPainterPath fill;                     // filled with the pen's brush
    QPainterPath line;                     // stroked with the pen's brush at the pen's width
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    double inset = 0;                      // how far the line stops short of its end, pen widths
    bool empty() const { return fill.isEmpty() && line.isEmpty(); }
};

struct PlusPen {
    double width = 1;
    emfplus::Unit unit = emfplus::Unit::World;
    Qt::PenCapStyle cap = Qt::FlatCap;
    // The ends of each dash: flat unless the pen asks for round ones (triangles end flat).
    Qt::PenCapStyle dashCap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 10;
    Qt::PenStyle style = Qt::SolidLine;
    QList<qreal> dashes;                   // in pen widths, for Qt::CustomDashLine
    double dashOffset = 0;
    std::optional<QTransform> transform;
    PlusBrush brush;
    PlusLineCap startCap, endCap;
};

struct PlusPath {
    QPainterPath path;                     // world units
};

// A region as the tree of its nodes; node 0 is the root.
struct PlusRegion {
    struct Node {
        emfplus::RegionNodeType type = emfplus::RegionNodeType::Empty;
        QRectF rect;
        QPainterPath path;
        std::uint32_t left = 0, right = 0; // children of a combining node
    };
    std::vector<Node> nodes;

    // What building it costs: its nodes and the elements of their paths.
    std::int64_t work() const
    {
        std::int64_t total = std::int64_t(nodes.size());
        for (const auto& node : nodes)
            total += node.path.elementCount();
        return total;
    }
};

// Objects not drawn (image attributes, custom line caps), kept as their bytes.
struct PlusRawObject {
    emfplus::ObjectType type = emfplus::ObjectType::Invalid;
    std::vector<std::uint8_t> bytes;
};

using PlusObject = std::variant<std::monostate, PlusBrush, PlusPen, PlusPath, PlusRegion, PlusFont, PlusStringFormat,
                                PlusImage, PlusRawObject>;

namespace emfplus {
constexpr std::size_t maxRegionNodes = 4096;
constexpr int maxRegionDepth = 64;
constexpr std::size_t maxPathPoints = 1'000'000;
// A custom line cap's path may hold this many points and reach this many pen widths.
constexpr std::size_t maxCapPoints = 1024;
constexpr double maxCapReach = 256;
} // namespace emfplus

std::optional<PlusBrush> readPlusBrush(std::span<const std::uint8_t> data);
std::optional<PlusPen> readPlusPen(std::span<const std::uint8_t> data);
std::optional<PlusPath> readPlusPath(std::span<const std::uint8_t> data);
// A custom line cap object (default or adjustable arrow); nothing when it cannot be drawn.
std::optional<PlusLineCap> readPlusLineCap(std::span<const std::uint8_t> data);
// The shape of a standard cap that Qt has no cap for (triangle and the anchors); empty for
// the others.
PlusLineCap standardLineCap(emfplus::LineCap cap);
std::optional<PlusRegion> readPlusRegion(std::span<const std::uint8_t> data);
// The object of the type; std::monostate when it cannot be read.
PlusObject readPlusObject(emfplus::ObjectType type, std::span<const std::uint8_t> data);

// count points from in: floats, 16-bit integers (FlagCompressed) or each relative to the one
// before in 1 or 2 bytes per coordinate (FlagRelative, which wins). Nothing when they do not
// all fit or count passes maxPathPoints. Reads exactly the points' bytes.
std::optional<std::vector<QPointF>> readPlusPoints(ByteReader& in, std::uint64_t count, bool compressed, bool relative);

// The 64 object slotCount of a playback, and the gathering of objects split over several records.
class PlusObjectTable {
public:
    static constexpr std::size_t slotCount = 64;
    // An object's parts together may not pass this many bytes, nor the file's size.
    static constexpr std::size_t maxObjectBytes = 256u * 1024 * 1024;

    void store(std::uint32_t id, PlusObject object);
    template <typename T>
    const T* get(std::uint32_t id) const
    {
        return id < slotCount ? std::get_if<T>(&m_objects[id]) : nullptr;
    }
    const PlusObject* at(std::uint32_t id) const { return id < slotCount ? &m_objects[id] : nullptr; }

    // One Object record's part: flags as the record gives them, totalSize the size all parts
    // announce (read only when the object continues), part its data after that field. Gives
    // the whole object's data once it is complete. A part for another object, or parts
    // running past their total, drop what was gathered.
    std::optional<std::vector<std::uint8_t>> gather(std::uint16_t flags, std::uint32_t totalSize,
                                                    std::span<const std::uint8_t> part, std::size_t limit);

private:
    std::array<PlusObject, slotCount> m_objects{};
    struct Pending {
        std::uint16_t key = 0;             // object type and id
        std::size_t total = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Pending> m_pending;
};
