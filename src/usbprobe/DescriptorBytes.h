#pragma once

// Bounds-checked little-endian reads over one descriptor's bytes. Descriptors come from devices
// and may lie about their lengths and counts; callers ask `has` before each field they show.

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumavue {

class DescriptorBytes
{
public:
    explicit DescriptorBytes(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    size_t size() const { return m_bytes.size(); }
    std::span<const uint8_t> span() const { return m_bytes; }
    bool has(size_t offset, size_t count = 1) const { return offset <= m_bytes.size() && count <= m_bytes.size() - offset; }

    // Out-of-range reads give 0; they are never made past the span.
    uint8_t u8(size_t offset) const { return has(offset, 1) ? m_bytes[offset] : 0; }
    uint16_t u16(size_t offset) const
    {
        return has(offset, 2) ? uint16_t(m_bytes[offset] | m_bytes[offset + 1] << 8) : 0;
    }
    uint32_t u32(size_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        return uint32_t(m_bytes[offset]) | uint32_t(m_bytes[offset + 1]) << 8 | uint32_t(m_bytes[offset + 2]) << 16
             | uint32_t(m_bytes[offset + 3]) << 24;
    }

private:
    std::span<const uint8_t> m_bytes;
};

// The descriptor that starts `bytes`: its bLength bytes, clipped to what is there.
inline std::span<const uint8_t> ownBytes(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return bytes;
    return bytes.first(bytes[0] < bytes.size() ? bytes[0] : bytes.size());
}

} // namespace lumavue
