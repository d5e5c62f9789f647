// libFuzzer entry for the audio file reader and the measurement behind `palnor measure` and
// `palnor process` (make fuzz-files). Each input is a whole file, handed to the reader through a
// path as a user's file would be: an in-memory file, so that no disk is worn. The reader must
// open it or refuse it with a reason, and reading and measuring it must stay in bounds and end.
#include "cli/AudioFileReader.h"
#include "loudness/ProgrammeMeasurement.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    int memoryFile = -1;
    std::string memoryFilePath;

    // A file that promises hours decodes for as long; what a fuzzer input holds is far less.
    constexpr juce::int64 framesReadAtMost = 1 << 22;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    memoryFile = memfd_create ("palnor-fuzz-input", 0);
    if (memoryFile < 0)
        std::abort();
    memoryFilePath = "/proc/self/fd/" + std::to_string (memoryFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (ftruncate (memoryFile, 0) != 0 || pwrite (memoryFile, data, size, 0) != (ssize_t) size)
        std::abort();

    AudioFileReader reader (memoryFilePath);
    if (! reader.isOpen())
    {
        if (reader.getRefusal().isEmpty())
        {
            std::fprintf (stderr, "a file was refused without a reason\n");
            std::abort();
        }
        return 0;
    }

    ProgrammeMeasurement measurement (LoudnessMeterConfiguration::standard(), reader.getSampleRate());
    juce::AudioBuffer<float> block (reader.getNumChannels(), 4096);
    for (juce::int64 total = 0; total < framesReadAtMost;)
    {
        const auto frames = reader.read (block);
        if (frames == 0)
            break;
        measurement.add (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), reader.getNumChannels(), frames));
        total += frames;
    }
    const auto result = measurement.getResult();
    if (! std::isfinite (result.integrated) || ! std::isfinite (result.truePeak) || reader.getMissingFrames() < 0)
    {
        std::fprintf (stderr, "a measurement is not finite\n");
        std::abort();
    }
    return 0;
}
