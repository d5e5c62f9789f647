#pragma once

#include <cstddef>

namespace testing_support
{
    // Recomputes the checksum of every Ogg page in a file's bytes, from the first page on, after a
    // test has changed them: a decoder skips a page whose checksum does not match.
    void mendOggChecksums (unsigned char* bytes, std::size_t size);
}
