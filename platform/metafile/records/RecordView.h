#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>

// Debug and sanitizer builds check each read of a fixed field against the size its record was
// checked for. A field past that size is a mistake in a layout or a handler, never in the file.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define PALLORIN_RECORD_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALLORIN_RECORD_CHECKS 1
#endif
#endif
#ifndef PALLORIN_RECORD_CHECKS
#define PALLORIN_RECORD_CHECKS 0
#endif

inline constexpr bool recordChecks = PALLORIN_RECORD_CHECKS != 0;

namespace record_detail {
inline void expect(bool holds, const char* what)
{
    if constexpr (recordChecks) {
        if (!holds) {
            std::fprintf(stderr, "record layout misuse: %s\n", what);
            std::abort();
        }
    }
}
} // namespace record_detail

// How a record stores a value: its size in bytes and how it is read, little-endian.
namespace wire {

inline std::uint16_t u16At(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t u32At(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::int16_t i16At(const std::uint8_t* p) { return std::int16_t(u16At(p)); }
inline std::int32_t i32At(const std::uint8_t* p) { return std::int32_t(u32At(p)); }

struct U8 {
    static constexpr std::size_t size = 1;
    static std::uint8_t read(const std::uint8_t* p) { return p[0]; }
};
struct U16 {
    static constexpr std::size_t size = 2;
    static std::uint16_t read(const std::uint8_t* p) { return u16At(p); }
};
struct I16 {
    static constexpr std::size_t size = 2;
    static std::int16_t read(const std::uint8_t* p) { return i16At(p); }
};
struct U32 {
    static constexpr std::size_t size = 4;
    static std::uint32_t read(const std::uint8_t* p) { return u32At(p); }
};
struct I32 {
    static constexpr std::size_t size = 4;
    static std::int32_t read(const std::uint8_t* p) { return i32At(p); }
};
struct F32 {
    static constexpr std::size_t size = 4;
    static float read(const std::uint8_t* p) { return std::bit_cast<float>(u32At(p)); }
};

struct PointL {
    std::int32_t x = 0, y = 0;
    static constexpr std::size_t size = 8;
    static PointL read(const std::uint8_t* p) { return {i32At(p), i32At(p + 4)}; }
};
struct SizeL {
    std::int32_t cx = 0, cy = 0;
    static constexpr std::size_t size = 8;
    static SizeL read(const std::uint8_t* p) { return {i32At(p), i32At(p + 4)}; }
};
struct RectL {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    static constexpr std::size_t size = 16;
    static RectL read(const std::uint8_t* p) { return {i32At(p), i32At(p + 4), i32At(p + 8), i32At(p + 12)}; }
};
struct XForm {
    float m11 = 0, m12 = 0, m21 = 0, m22 = 0, dx = 0, dy = 0;
    static constexpr std::size_t size = 24;
    static XForm read(const std::uint8_t* p)
    {
        return {F32::read(p), F32::read(p + 4), F32::read(p + 8), F32::read(p + 12), F32::read(p + 16),
                F32::read(p + 20)};
    }
};
struct PointS {
    std::int16_t x = 0, y = 0;
    static constexpr std::size_t size = 4;
    static PointS read(const std::uint8_t* p) { return {i16At(p), i16At(p + 2)}; }
};
struct RectS {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    static constexpr std::size_t size = 8;
    static RectS read(const std::uint8_t* p) { return {i16At(p), i16At(p + 2), i16At(p + 4), i16At(p + 6)}; }
};
// WMF drawing records store their parameters last to first: a point as y, x ...
struct PointYX {
    static constexpr std::size_t size = 4;
    static PointS read(const std::uint8_t* p) { return {i16At(p + 2), i16At(p)}; }
};
// ... and a rectangle as bottom, right, top, left.
struct RectBRTL {
    static constexpr std::size_t size = 8;
    static RectS read(const std::uint8_t* p) { return {i16At(p + 6), i16At(p + 4), i16At(p + 2), i16At(p)}; }
};
// A palette entry: red, green, blue and a flags byte.
struct PaletteEntry {
    std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
    static constexpr std::size_t size = 4;
    static PaletteEntry read(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
};

} // namespace wire

// A field of a fixed record layout: how it is stored and where, in bytes from the record's start.
// Layouts chain their fields (`Field<wire::U32> color{pixel.end()}`), so an offset is never
// written by hand twice, and pin their total size with a static_assert.
template <typename Wire>
struct Field {
    using Value = decltype(Wire::read(nullptr));
    std::size_t offset = 0;
    constexpr std::size_t end() const { return offset + Wire::size; }
};

// Where an array of elements begins; its count comes from another field, so the elements are
// read only through RecordView::array, which checks that they fit.
template <typename Wire>
struct ArrayField {
    std::size_t offset = 0;
};

// count elements of one wire format, all inside their record.
template <typename Wire>
class RecordArray {
public:
    using Value = typename Field<Wire>::Value;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;

        Iterator() = default;
        Value operator*() const { return Wire::read(m_at); }
        Iterator& operator++() { return m_at += Wire::size, *this; }
        Iterator operator++(int) { Iterator before = *this; ++*this; return before; }
        bool operator==(const Iterator&) const = default;

    private:
        friend class RecordArray;
        explicit Iterator(const std::uint8_t* at) : m_at(at) {}
        const std::uint8_t* m_at = nullptr;
    };

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Value operator[](std::size_t index) const
    {
        record_detail::expect(index < m_count, "array index past its count");
        return Wire::read(m_bytes.data() + index * Wire::size);
    }
    Iterator begin() const { return Iterator(m_bytes.data()); }
    Iterator end() const { return Iterator(m_bytes.data() + m_bytes.size()); }
    // The offset just past the last element, in the record the array was taken from.
    std::size_t endOffset() const { return m_endOffset; }

private:
    friend class RecordView;
    RecordArray(std::span<const std::uint8_t> bytes, std::size_t count, std::size_t endOffset)
        : m_bytes(bytes), m_count(count), m_endOffset(endOffset)
    {
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_count = 0;
    std::size_t m_endOffset = 0;
};

// One metafile record's bytes, of which the first checkedSize() are known to be there: the
// players check each record's size against its layout before a handler reads it. Fixed fields
// are read by name and must lie inside the checked size (checked in debug and sanitizer
// builds; a release build reads 0 past the record's end rather than outside it). Everything of
// variable length is read through array(), bytes() or sub(), which say when it does not fit.
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(std::span<const std::uint8_t> bytes, std::size_t checked = 0)
        : m_bytes(bytes), m_checked(std::min(checked, bytes.size()))
    {
    }

    std::size_t size() const { return m_bytes.size(); }
    std::size_t checkedSize() const { return m_checked; }
    std::span<const std::uint8_t> data() const { return m_bytes; }

    // The same bytes with the first `size` of them checked; they must be there.
    RecordView checked(std::size_t size) const
    {
        record_detail::expect(size <= m_bytes.size(), "checked size past the record");
        return RecordView(m_bytes, size);
    }

    // True when [offset, offset + count) lies inside the record; safe against overflow.
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }

    // A fixed field of the record's layout; it must lie inside the checked size.
    template <typename Wire>
    typename Field<Wire>::Value operator[](Field<Wire> field) const
    {
        record_detail::expect(field.end() <= m_checked, "field past the checked size of its record");
        if (!has(field.offset, Wire::size))
            return {};
        return Wire::read(m_bytes.data() + field.offset);
    }

    // The field when the record holds it: for the optional tail fields of a layout.
    template <typename Wire>
    std::optional<typename Field<Wire>::Value> optional(Field<Wire> field) const
    {
        if (!has(field.offset, Wire::size))
            return std::nullopt;
        return Wire::read(m_bytes.data() + field.offset);
    }

    // count elements from offset on, or nothing when they do not all fit.
    template <typename Wire>
    std::optional<RecordArray<Wire>> array(std::size_t offset, std::uint64_t count) const
    {
        if (offset > m_bytes.size() || count > (m_bytes.size() - offset) / Wire::size)
            return std::nullopt;
        const std::size_t bytes = std::size_t(count) * Wire::size;
        return RecordArray<Wire>(m_bytes.subspan(offset, bytes), std::size_t(count), offset + bytes);
    }
    template <typename Wire>
    std::optional<RecordArray<Wire>> array(ArrayField<Wire> field, std::uint64_t count) const
    {
        return array<Wire>(field.offset, count);
    }

    // As many whole elements from field on as the record holds, at most maxCount.
    template <typename Wire>
    RecordArray<Wire> arrayUpTo(ArrayField<Wire> field, std::size_t maxCount) const
    {
        if (field.offset > m_bytes.size())
            return RecordArray<Wire>({}, 0, field.offset);
        return *array<Wire>(field.offset, std::min((m_bytes.size() - field.offset) / Wire::size, maxCount));
    }

    // The bytes [offset, offset + count), or an empty span when they do not fit.
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t count) const
    {
        return has(offset, count) ? m_bytes.subspan(offset, count) : std::span<const std::uint8_t>();
    }
    // Everything from offset to the end; empty when offset lies past it.
    std::span<const std::uint8_t> bytesFrom(std::size_t offset) const
    {
        return offset <= m_bytes.size() ? m_bytes.subspan(offset) : std::span<const std::uint8_t>();
    }
    // The bytes [offset, offset + size) as a view of their own, all of them checked, or
    // nothing when they do not fit: for a structure at an offset the record gives.
    std::optional<RecordView> sub(std::size_t offset, std::size_t size) const
    {
        if (!has(offset, size))
            return std::nullopt;
        return RecordView(m_bytes.subspan(offset, size), size);
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_checked = 0;
};

// A record read as if zeros followed its bytes up to size, for records that must play however
// short they are; a record long enough is used as it stands. The record must outlive this.
class ZeroExtendedRecord {
public:
    static constexpr std::size_t capacity = 96;

    ZeroExtendedRecord(const RecordView& record, std::size_t size)
    {
        record_detail::expect(size <= capacity, "zero-extended record past its capacity");
        size = std::min(size, capacity);
        if (record.size() >= size) {
            m_view = record.checked(size);
            return;
        }
        std::copy(record.data().begin(), record.data().end(), m_bytes.begin());
        m_view = RecordView(std::span<const std::uint8_t>(m_bytes).first(size), size);
    }
    ZeroExtendedRecord(const ZeroExtendedRecord&) = delete;
    ZeroExtendedRecord& operator=(const ZeroExtendedRecord&) = delete;

    const RecordView& view() const { return m_view; }

private:
    std::array<std::uint8_t, capacity> m_bytes{};
    RecordView m_view;
};
