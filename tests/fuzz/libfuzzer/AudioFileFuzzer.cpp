// libFuzzer entry for the audio file reader and the measurement behind `palnor measure` and
// `palnor process` (make fuzz-files); a broken rule aborts.
#include "fuzz/AudioFileProbe.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto broken = file_fuzzing::tryAudioFile (data, size); ! broken.empty())
    {
        std::fprintf (stderr, "Reader rule broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
