#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A bounded little-endian view over untrusted bytes. Every read checks the remaining length and
// raises EReadError ("Stream read error") when the data ends early.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::size_t size() const { return m_data.size(); }
    std::size_t position() const { return m_position; }
    std::size_t remaining() const { return m_data.size() - m_position; }
    std::span<const std::uint8_t> data() const { return m_data; }

    void seek(std::size_t position);
    void skip(std::size_t count);

    std::uint8_t readU8();
    std::uint16_t readU16();
    std::int16_t readI16() { return static_cast<std::int16_t>(readU16()); }
    std::uint32_t readU32();
    std::int32_t readI32() { return static_cast<std::int32_t>(readU32()); }
    float readF32();
    std::span<const std::uint8_t> readBytes(std::size_t count);

    // A view of [offset, offset + count) of this reader's data, checked against its end.
    ByteReader sub(std::size_t offset, std::size_t count) const;
    // The view from offset to the end of the data.
    ByteReader from(std::size_t offset) const;

    // Values at an absolute offset, without moving the position.
    std::uint16_t u16At(std::size_t offset) const;
    std::uint32_t u32At(std::size_t offset) const;

private:
    void need(std::size_t count) const;

    std::span<const std::uint8_t> m_data;
    std::size_t m_position = 0;
};
