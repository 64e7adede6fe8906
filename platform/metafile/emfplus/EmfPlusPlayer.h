#pragma once

#include "platform/metafile/emfplus/EmfPlusObjects.h"
#include "platform/metafile/records/RecordTrace.h"
#include "platform/metafile/records/RecordView.h"

#include <QBrush>
#include <QPen>
#include <QPoint>
#include <QRegion>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class RasterSurface;
class QPainter;

// Calls visit(type, flags, record) for each EMF+ record of an EMF+ comment (the whole
// EMR_COMMENT record), each record's view holding its header and data, its header checked.
// A record whose size is below the header or runs past the comment ends the walk.
void walkPlusRecords(const RecordView& comment,
                     const std::function<void(std::uint16_t type, std::uint16_t flags, const RecordView& record)>& visit);

// Whether the GDI records after an EMF+ record of the type belong to a GetDC region, given
// whether those before it did: a GetDC record starts one and every other record but the end
// of file ends it.
constexpr bool getDcAfterRecord(std::uint16_t type, bool before)
{
    return type == std::uint16_t(PlusRecord::GetDC) || (before && type == std::uint16_t(PlusRecord::EndOfFile));
}

// Whether the player has a handler for a record of the type and size (header included), as
// opposed to skipping it.
bool emfPlusPlaysRecord(std::uint16_t type, std::size_t size);
// Whether the player plays every EMF+ record of a comment (the whole EMR_COMMENT record): each
// has a handler and the walk over them reaches the end of the comment's data.
bool emfPlusPlaysComment(const RecordView& comment);

// Plays EMF+ records on the device that plays the file's GDI records, one small handler per
// record type from a table of minimum sizes. Coordinates pass the world transform (and the
// transforms of the containers it is in), the page transform (unit and scale) into device
// pixels of the recording device at the header's resolution, and the device's playback frame.
// Unknown records and records too short for their fixed part are skipped; a record whose
// counts, ids or offsets do not fit its data draws nothing; nothing throws.
class EmfPlusPlayer {
public:
    // fileSize bounds what an object split over several records may gather.
    EmfPlusPlayer(RasterSurface& surface, std::size_t fileSize, NestedMetafilePlayer playNested = {});

    // Plays the EMF+ records of one comment (the whole EMR_COMMENT record).
    void playComment(const RecordView& comment);
    // One EMF+ record, header included.
    void playRecord(const RecordView& record);

    // True after a GetDC record until another EMF+ record: the GDI records then draw.
    bool inGetDc() const { return m_getDc; }
    std::size_t played() const { return m_played; }
    std::size_t skipped() const { return m_skipped; }
    // Reports every record from here on, and what became of it.
    void setTrace(RecordTraceOut trace) { m_trace = std::move(trace); }

    using Handler = void (EmfPlusPlayer::*)(const RecordView&, std::uint16_t flags);
    struct Entry {
        std::size_t minimumSize = 0;
        Handler handler = nullptr;
    };

private:
    friend struct PlusHandlerTable;

    // The graphics state Save and BeginContainer keep.
    struct State {
        QTransform world;
        QTransform container;               // the containers' transforms, applied after world
        emfplus::Unit pageUnit = emfplus::Unit::Display;
        double pageScale = 1;
        std::optional<QRegion> clip;        // image pixels; none: no clip
        std::optional<QRegion> containerClip;
        bool antialias = false;
        bool smoothImages = true;
        bool sourceCopy = false;
        std::uint16_t textHint = 0;
        QPoint renderingOrigin;
    };
    struct Saved {
        std::uint32_t index = 0;
        State state;
    };
    // A brush as a drawing record names it: an object or a colour.
    struct BrushRef {
        std::optional<QColor> color;
        const PlusBrush* brush = nullptr;
        bool valid() const { return color || brush; }
    };

    // Transforms.
    double unitToPixels(emfplus::Unit unit, bool vertical = false) const;
    QTransform pageTransform() const;
    QTransform worldToPixel() const;       // all stages
    double pixelScale() const;             // image pixels per world unit, on average

    // Objects and drawing.
    BrushRef brushOf(const RecordView& r, std::uint16_t flags, std::uint32_t value) const;
    QBrush qBrush(const PlusBrush& brush, const QTransform& toPixels) const;
    QBrush qBrush(const BrushRef& ref, const QTransform& toPixels) const;
    std::optional<QPen> qPen(std::uint32_t penId, const QTransform& toPixels) const;
    void fill(const QPainterPath& world, const BrushRef& brush);
    void stroke(const QPainterPath& world, std::uint32_t penId);
    void fillPixels(const QPainterPath& pixels, const QBrush& brush);
    std::optional<QRegion> regionOf(const PlusRegion& region, const QTransform& toPixels) const;
    std::optional<QRegion> nodeRegion(const PlusRegion& region, std::size_t node, const QTransform& toPixels,
                                      int depth) const;
    std::optional<QRegion> pathRegion(const QPainterPath& world, const QTransform& toPixels) const;
    void combineClip(const std::optional<QRegion>& region, emfplus::CombineMode mode);
    void saveState(std::uint32_t index);
    void restoreState(std::uint32_t index);

    // Record data readers; nothing when the counts do not fit.
    static std::optional<std::vector<QPointF>> pointsAt(const RecordView& r, std::size_t offset, std::uint32_t count,
                                                        std::uint16_t flags);
    static std::optional<std::vector<QRectF>> rectsAt(const RecordView& r, std::size_t offset, std::uint32_t count,
                                                      bool compressed);

    // Handlers.
    void header(const RecordView& r, std::uint16_t flags);
    void endOfFile(const RecordView& r, std::uint16_t flags);
    void object(const RecordView& r, std::uint16_t flags);
    void clear(const RecordView& r, std::uint16_t flags);
    void fillRects(const RecordView& r, std::uint16_t flags);
    void drawRects(const RecordView& r, std::uint16_t flags);
    void fillPolygon(const RecordView& r, std::uint16_t flags);
    void drawLines(const RecordView& r, std::uint16_t flags);
    void fillEllipse(const RecordView& r, std::uint16_t flags);
    void drawEllipse(const RecordView& r, std::uint16_t flags);
    void fillPie(const RecordView& r, std::uint16_t flags);
    void drawPie(const RecordView& r, std::uint16_t flags);
    void fillRegion(const RecordView& r, std::uint16_t flags);
    void fillPath(const RecordView& r, std::uint16_t flags);
    void drawPath(const RecordView& r, std::uint16_t flags);
    void fillClosedCurve(const RecordView& r, std::uint16_t flags);
    void drawClosedCurve(const RecordView& r, std::uint16_t flags);
    void drawCurve(const RecordView& r, std::uint16_t flags);
    void drawBeziers(const RecordView& r, std::uint16_t flags);
    void renderingOrigin(const RecordView& r, std::uint16_t flags);
    void antiAliasMode(const RecordView& r, std::uint16_t flags);
    void textRenderingHint(const RecordView& r, std::uint16_t flags);
    void interpolationMode(const RecordView& r, std::uint16_t flags);
    void compositingMode(const RecordView& r, std::uint16_t flags);
    void save(const RecordView& r, std::uint16_t flags);
    void restore(const RecordView& r, std::uint16_t flags);
    void beginContainer(const RecordView& r, std::uint16_t flags);
    void beginContainerNoParams(const RecordView& r, std::uint16_t flags);
    void endContainer(const RecordView& r, std::uint16_t flags);
    void setWorldTransform(const RecordView& r, std::uint16_t flags);
    void resetWorldTransform(const RecordView& r, std::uint16_t flags);
    void multiplyWorldTransform(const RecordView& r, std::uint16_t flags);
    void translateWorldTransform(const RecordView& r, std::uint16_t flags);
    void scaleWorldTransform(const RecordView& r, std::uint16_t flags);
    void rotateWorldTransform(const RecordView& r, std::uint16_t flags);
    void setPageTransform(const RecordView& r, std::uint16_t flags);
    void resetClip(const RecordView& r, std::uint16_t flags);
    void setClipRect(const RecordView& r, std::uint16_t flags);
    void setClipPath(const RecordView& r, std::uint16_t flags);
    void setClipRegion(const RecordView& r, std::uint16_t flags);
    void offsetClip(const RecordView& r, std::uint16_t flags);
    void drawString(const RecordView& r, std::uint16_t flags);
    void drawDriverString(const RecordView& r, std::uint16_t flags);
    void drawImage(const RecordView& r, std::uint16_t flags);
    void drawImagePoints(const RecordView& r, std::uint16_t flags);
    void ignore(const RecordView& r, std::uint16_t flags);

    void modifyWorld(const QTransform& t, std::uint16_t flags);
    // Objects are read once and may be drawn by any number of records, so what they cost is
    // counted over the whole playback: false, and nothing more drawn from objects, once the
    // allowance runs out.
    bool chargeObjectWork(std::int64_t work);
    bool chargeImagePixels(std::span<const QPointF, 3> dest);
    // A length in unit as world units, through the page transform.
    double toWorld(double length, emfplus::Unit unit) const;
    // Runs paint with the painter mapping world units to image pixels, clipped and hinted.
    void paintInWorld(bool text, const std::function<void(QPainter&, const QTransform& toPixels)>& paint);
    void image(std::uint16_t flags, const QRectF& source, std::span<const QPointF, 3> dest);

    RasterSurface& m_surface;
    NestedMetafilePlayer m_playNested;
    std::size_t m_fileSize = 0;
    double m_dpiX = 96;
    double m_dpiY = 96;
    State m_state;
    std::vector<Saved> m_saved;
    PlusObjectTable m_objects;
    bool m_getDc = false;
    std::int64_t m_objectWorkLeft = 0;     // path elements, region nodes, metafile bytes / 8
    std::int64_t m_imagePixelsLeft = 0;
    std::size_t m_played = 0;
    std::size_t m_skipped = 0;
    RecordTraceOut m_trace;
};
