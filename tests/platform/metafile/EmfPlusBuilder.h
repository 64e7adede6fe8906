#pragma once

#include "tests/platform/metafile/MetafileBuilders.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Enhanced metafiles whose drawing is in EMF+ records, built record by record for the tests.
// The EMF part is EmfBuilder's (a reference device of one pixel per millimetre, so a picture of
// width x height pixels); EMF+ records collect into one comment until a GDI record or the end
// comes, as writers group them. The EMF+ header asks for 96 dpi and nothing more, so with the
// default page unit (pixels) one world unit is one pixel of the picture.
namespace metafile_test {

inline std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

// Words of a payload: integers as they are, floats through f32().
class PlusData {
public:
    PlusData() = default;
    PlusData(std::initializer_list<std::uint32_t> words) { u32(words); }

    PlusData& u32(std::initializer_list<std::uint32_t> words)
    {
        for (auto w : words)
            put32(m_bytes, w);
        return *this;
    }
    PlusData& f(std::initializer_list<float> values)
    {
        for (auto v : values)
            put32(m_bytes, f32(v));
        return *this;
    }
    PlusData& u16(std::initializer_list<std::uint32_t> values)
    {
        for (auto v : values)
            put16(m_bytes, v);
        return *this;
    }
    PlusData& u8(std::initializer_list<std::uint8_t> values)
    {
        m_bytes.insert(m_bytes.end(), values.begin(), values.end());
        return *this;
    }
    PlusData& bytes(const std::vector<std::uint8_t>& more)
    {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        return *this;
    }
    // Zero bytes up to a multiple of four.
    PlusData& align()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    operator const std::vector<std::uint8_t>&() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

namespace plus {

constexpr std::uint32_t graphicsVersion = 0xDBC01002;

// Object payloads, version field included.
inline PlusData solidBrush(std::uint32_t argb) { return PlusData{graphicsVersion, 0, argb}; }
inline PlusData hatchBrush(std::uint32_t style, std::uint32_t fore, std::uint32_t back)
{
    return PlusData{graphicsVersion, 1, style, fore, back};
}
// A pen of the given width (world units) and colour, with the optional data given as flags and
// their words in order.
inline PlusData pen(float width, std::uint32_t argb, std::uint32_t flags = 0, const PlusData& optional = {})
{
    PlusData out{graphicsVersion, 0, flags, 0};
    out.f({width}).bytes(optional.bytes()).bytes(solidBrush(argb).bytes());
    return out;
}
// A path of float points; types as the format keeps them (0 start, 1 line, 3 Bézier, 0x80 close).
inline PlusData path(std::initializer_list<std::pair<float, float>> points, std::initializer_list<std::uint8_t> types)
{
    PlusData out{graphicsVersion, std::uint32_t(points.size()), 0};
    for (auto [x, y] : points)
        out.f({x, y});
    out.u8(types).align();
    return out;
}
// A font of em size in unit (2: pixels, 3: points ...).
inline PlusData font(float em, std::uint32_t unit, const std::u16string& family)
{
    PlusData out{graphicsVersion};
    out.f({em}).u32({unit, 0, 0, std::uint32_t(family.size())});
    for (char16_t c : family)
        out.u16({c});
    return out.align();
}
// A bitmap of 32-bit ARGB pixels, rows top-down.
inline PlusData bitmap(int width, int height, std::initializer_list<std::uint32_t> argb)
{
    PlusData out{graphicsVersion, 1, std::uint32_t(width), std::uint32_t(height), std::uint32_t(width * 4), 0x0026200A, 0};
    return out.u32(argb);
}
inline PlusData rectRegion(float x, float y, float width, float height)
{
    PlusData out{graphicsVersion, 0, 0x10000000};
    out.f({x, y, width, height});
    return out;
}

} // namespace plus

class EmfPlusBuilder {
public:
    enum class Kind { PlusOnly, Dual };

    explicit EmfPlusBuilder(int width = 100, int height = 100, Kind kind = Kind::PlusOnly)
        : m_emf(width, height)
    {
        // Recorded for a display (EmfPlusFlags 1); dual is a flag of the record.
        PlusData header{graphicsVersion(), 1, 96, 96};
        record(0x4001, kind == Kind::Dual ? 1 : 0, header);
    }

    // An EMF+ record with its flags and data, padded to four bytes; sizes are computed.
    EmfPlusBuilder& record(std::uint16_t type, std::uint16_t flags, const std::vector<std::uint8_t>& data)
    {
        const auto padded = std::uint32_t((data.size() + 3) / 4 * 4);
        return recordSized(type, flags, data, 12 + padded, padded);
    }
    EmfPlusBuilder& record(std::uint16_t type, std::uint16_t flags, const PlusData& data)
    {
        return record(type, flags, data.bytes());
    }
    EmfPlusBuilder& record(std::uint16_t type, std::uint16_t flags = 0) { return record(type, flags, PlusData{}); }
    // A record whose size fields say what the test wants, whatever its data (padded to four
    // bytes in the file).
    EmfPlusBuilder& recordSized(std::uint16_t type, std::uint16_t flags, const std::vector<std::uint8_t>& data,
                                std::uint32_t size, std::uint32_t dataSize)
    {
        put16(m_pending, type);
        put16(m_pending, flags);
        put32(m_pending, size);
        put32(m_pending, dataSize);
        m_pending.insert(m_pending.end(), data.begin(), data.end());
        while (m_pending.size() % 4)
            m_pending.push_back(0);
        return *this;
    }
    // An object record: type in bits 8-14 of the flags, id in the low byte.
    EmfPlusBuilder& object(std::uint8_t id, std::uint16_t type, const PlusData& data)
    {
        return record(0x4008, std::uint16_t((type << 8) | id), data);
    }

    // A GDI record after the EMF+ records so far.
    EmfPlusBuilder& gdi(std::uint32_t type, std::initializer_list<std::uint32_t> params)
    {
        flush();
        m_emf.add(type, params);
        return *this;
    }
    // Ends the current comment; the next EMF+ record starts another.
    EmfPlusBuilder& flush()
    {
        if (m_pending.empty())
            return *this;
        std::vector<std::uint8_t> comment;
        put32(comment, 70);
        put32(comment, std::uint32_t(16 + m_pending.size()));
        put32(comment, std::uint32_t(4 + m_pending.size()));
        put32(comment, 0x2B464D45);
        comment.insert(comment.end(), m_pending.begin(), m_pending.end());
        m_emf.raw(comment);
        m_pending.clear();
        return *this;
    }

    std::vector<std::uint8_t> bytes(bool withEndOfFile = true)
    {
        if (withEndOfFile)
            record(0x4002);
        flush();
        return m_emf.bytes();
    }

    static constexpr std::uint32_t graphicsVersion() { return plus::graphicsVersion; }

private:
    EmfBuilder m_emf;
    std::vector<std::uint8_t> m_pending;
};

} // namespace metafile_test
