#pragma once

// Helpers shared by the files that implement EmfPlusPlayer; not for other users.

#include "platform/metafile/records/EmfPlusRecords.h"
#include "platform/metafile/records/RecordView.h"

#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

namespace emfplus {

inline bool isFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

inline QRectF toRect(const RectF& r)
{
    if (!isFinite({r.x, r.y, r.width, r.height}))
        return {};
    return QRectF(r.x, r.y, r.width, r.height);
}

inline QTransform toTransform(const Matrix& m)
{
    return QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
}

inline bool usable(const QTransform& t)
{
    return isFinite({t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) && t.isInvertible();
}

// The data of a record: from the end of its header to the end of its data, never past the
// record itself.
inline std::span<const std::uint8_t> recordData(const RecordView& r)
{
    const std::size_t dataSize = std::min<std::size_t>(r[Record::dataSize], r.size() - recordHeader);
    return r.bytes(recordHeader, dataSize);
}

} // namespace emfplus
