#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

// One metafile record's bytes. Reads past the end give 0 instead of throwing, so a handler
// checks the sizes it relies on (has) before it loops or slices, and a short record can never
// make it read outside the record.
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> data() const { return m_bytes; }

    // True when [offset, offset + count) lies inside the record; safe against overflow.
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    // has() for count elements of elementSize bytes each.
    bool hasArray(std::size_t offset, std::uint64_t count, std::size_t elementSize) const
    {
        if (offset > m_bytes.size())
            return false;
        return count <= (m_bytes.size() - offset) / elementSize;
    }

    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? m_bytes[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const
    {
        return has(offset, 2) ? std::uint16_t(m_bytes[offset] | (m_bytes[offset + 1] << 8)) : 0;
    }
    std::int16_t i16(std::size_t offset) const { return std::int16_t(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        const auto* p = m_bytes.data() + offset;
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    }
    std::int32_t i32(std::size_t offset) const { return std::int32_t(u32(offset)); }
    float f32(std::size_t offset) const { return std::bit_cast<float>(u32(offset)); }

    // The bytes [offset, offset + count), or an empty span when they do not fit.
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t count) const
    {
        return has(offset, count) ? m_bytes.subspan(offset, count) : std::span<const std::uint8_t>();
    }

private:
    std::span<const std::uint8_t> m_bytes;
};
