#include "platform/base/ByteReader.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <bit>
#include <string>

void ByteReader::need(std::size_t count) const
{
    if (count > remaining())
        throw EReadError(std::string(msg::streamRead));
}

void ByteReader::seek(std::size_t position)
{
    if (position > m_data.size())
        throw EReadError(std::string(msg::streamRead));
    m_position = position;
}

void ByteReader::skip(std::size_t count)
{
    need(count);
    m_position += count;
}

std::uint8_t ByteReader::readU8()
{
    need(1);
    return m_data[m_position++];
}

std::uint16_t ByteReader::readU16()
{
    need(2);
    const auto value = std::uint16_t(m_data[m_position] | (m_data[m_position + 1] << 8));
    m_position += 2;
    return value;
}

std::uint32_t ByteReader::readU32()
{
    need(4);
    const auto* p = m_data.data() + m_position;
    const auto value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                       (std::uint32_t(p[3]) << 24);
    m_position += 4;
    return value;
}

float ByteReader::readF32()
{
    return std::bit_cast<float>(readU32());
}

std::span<const std::uint8_t> ByteReader::readBytes(std::size_t count)
{
    need(count);
    auto bytes = m_data.subspan(m_position, count);
    m_position += count;
    return bytes;
}

ByteReader ByteReader::sub(std::size_t offset, std::size_t count) const
{
    if (offset > m_data.size() || count > m_data.size() - offset)
        throw EReadError(std::string(msg::streamRead));
    return ByteReader(m_data.subspan(offset, count));
}

ByteReader ByteReader::from(std::size_t offset) const
{
    if (offset > m_data.size())
        throw EReadError(std::string(msg::streamRead));
    return ByteReader(m_data.subspan(offset));
}

std::uint16_t ByteReader::u16At(std::size_t offset) const
{
    return sub(offset, 2).readU16();
}

std::uint32_t ByteReader::u32At(std::size_t offset) const
{
    return sub(offset, 4).readU32();
}
