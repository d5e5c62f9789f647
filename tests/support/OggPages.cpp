/*
 * Recomputes each Ogg page's CRC in place, so that pages whose bytes were changed carry matching
 * checksums. Pages are walked from the start and stop at bytes not starting with "OggS" or at a
 * page running past the end.
 */
#include "support/OggPages.h"

#include <cstdint>
#include <cstring>

namespace
{
    // CRC-32 with the polynomial 0x04c11db7, not reflected, from 0, over the page with its
    // checksum field zeroed.
    std::uint32_t oggChecksum (const unsigned char* page, std::size_t size)
    {
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            crc ^= (std::uint32_t) page[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return crc;
    }
}

namespace testing_support
{
    void mendOggChecksums (unsigned char* bytes, std::size_t size)
    {
        for (std::size_t at = 0; at + 27 <= size && std::memcmp (bytes + at, "OggS", 4) == 0;)
        {
            const auto segments = bytes[at + 26];
            // The segment count sits at byte 26 and the segment table after it. The page size is
            // the 27-byte header plus that table plus its lace values summed.
            std::size_t pageSize = 27 + segments;
            for (int i = 0; i < segments && at + 27 + (std::size_t) i < size; ++i)
                pageSize += bytes[at + 27 + (std::size_t) i];
            if (at + pageSize > size)
                return;
            std::memset (bytes + at + 22, 0, 4);
            const auto crc = oggChecksum (bytes + at, pageSize);
            // The checksum is stored at byte 22, lowest byte first.
            for (int i = 0; i < 4; ++i)
                bytes[at + 22 + (std::size_t) i] = (unsigned char) (crc >> (8 * i));
            at += pageSize;
        }
    }
}
