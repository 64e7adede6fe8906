#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Small metafiles built record by record for the tests.
namespace metafile_test {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// A BITMAPINFOHEADER for an uncompressed bottom-up bitmap without a colour table,
// followed by its bits.
inline std::vector<std::uint8_t> packedDib(int width, int height, int bpp,
                                           std::initializer_list<std::uint8_t> bits)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(height)})
        put32(out, v);
    put16(out, 1);
    put16(out, std::uint32_t(bpp));
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// An EMF whose reference device has one pixel per millimetre, so a frame of
// width * 100 by height * 100 (0.01 mm) is width x height pixels.
class EmfBuilder {
public:
    explicit EmfBuilder(int width = 100, int height = 100, std::uint16_t handles = 16)
    {
        put32(m_bytes, 1);
        put32(m_bytes, 108);
        for (int v : {0, 0, width - 1, height - 1, 0, 0, width * 100, height * 100})
            put32(m_bytes, std::uint32_t(v));
        put32(m_bytes, 0x464D4520);
        put32(m_bytes, 0x10000);
        put32(m_bytes, 0); // total size, set by bytes()
        put32(m_bytes, 0); // record count
        put16(m_bytes, handles);
        put16(m_bytes, 0);
        for (int i = 0; i < 3; ++i)
            put32(m_bytes, 0);
        for (int v : {1000, 1000, 1000, 1000})
            put32(m_bytes, std::uint32_t(v));
        for (int i = 0; i < 3; ++i)
            put32(m_bytes, 0);
        put32(m_bytes, 1000000);
        put32(m_bytes, 1000000);
        m_records = 1;
    }

    // A record of the type with 32-bit parameters; its size is computed.
    EmfBuilder& add(std::uint32_t type, std::initializer_list<std::uint32_t> params)
    {
        return add(type, std::vector<std::uint32_t>(params));
    }
    EmfBuilder& add(std::uint32_t type, const std::vector<std::uint32_t>& params)
    {
        put32(m_bytes, type);
        put32(m_bytes, std::uint32_t(8 + params.size() * 4));
        for (auto p : params)
            put32(m_bytes, p);
        ++m_records;
        return *this;
    }
    // Bytes as they are, for records with odd sizes or packed fields.
    EmfBuilder& raw(const std::vector<std::uint8_t>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        ++m_records;
        return *this;
    }

    std::vector<std::uint8_t> bytes(bool withEof = true) const
    {
        auto out = m_bytes;
        if (withEof) {
            for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u})
                put32(out, v);
        }
        set32(out, 48, std::uint32_t(out.size()));
        set32(out, 52, m_records + (withEof ? 1 : 0));
        return out;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_records = 0;
};

// A placeable WMF whose bounding box is (0, 0, width, height) at 96 units per inch, so its
// units are screen pixels.
class WmfBuilder {
public:
    explicit WmfBuilder(int width = 100, int height = 100, int unitsPerInch = 96, std::uint16_t objects = 8)
        : m_width(width), m_height(height), m_inch(unitsPerInch), m_objects(objects)
    {
    }

    // A record of the function with 16-bit parameters.
    WmfBuilder& add(std::uint16_t function, std::initializer_list<std::uint16_t> params)
    {
        return add(function, std::vector<std::uint16_t>(params));
    }
    WmfBuilder& add(std::uint16_t function, const std::vector<std::uint16_t>& params)
    {
        put32(m_records, std::uint32_t(3 + params.size()));
        put16(m_records, function);
        for (auto p : params)
            put16(m_records, p);
        return *this;
    }
    WmfBuilder& raw(const std::vector<std::uint8_t>& bytes)
    {
        m_records.insert(m_records.end(), bytes.begin(), bytes.end());
        return *this;
    }

    std::vector<std::uint8_t> bytes(bool withEof = true) const
    {
        std::vector<std::uint8_t> out;
        put32(out, 0x9AC6CDD7);
        put16(out, 0);
        for (int v : {0, 0, m_width, m_height, m_inch})
            put16(out, std::uint32_t(v));
        put32(out, 0);
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= std::uint16_t(out[i] | (out[i + 1] << 8));
        put16(out, checksum);
        auto records = m_records;
        if (withEof) {
            put32(records, 3);
            put16(records, 0);
        }
        put16(out, 1);
        put16(out, 9);
        put16(out, 0x0300);
        put32(out, std::uint32_t(9 + records.size() / 2));
        put16(out, m_objects);
        put32(out, 0);
        put16(out, 0);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }

private:
    int m_width, m_height, m_inch;
    std::uint16_t m_objects;
    std::vector<std::uint8_t> m_records;
};

} // namespace metafile_test
