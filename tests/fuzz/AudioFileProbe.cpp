/*
 * Writes each input into one in-memory file that is reused for every call, and opens it with
 * AudioFileReader through its /proc path. It then decodes the file in blocks of 4096 frames into a
 * ProgrammeMeasurement, up to a cap on frames. The probe fails the input if a refusal has no
 * reason, if any of the six result figures is not finite, or if the count of missing frames is
 * negative; otherwise it returns an empty string.
 */
#include "fuzz/AudioFileProbe.h"

#include "cli/AudioFileReader.h"
#include "loudness/ProgrammeMeasurement.h"

#include <cmath>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    // A file that promises hours decodes for as long; what a fuzzed input holds is far less.
    constexpr juce::int64 framesReadAtMost = 1 << 22;

    // An anonymous file made by memfd_create. The /proc/self/fd path lets code that opens files by
    // name read it. If creation fails, the process aborts.
    struct MemoryFile
    {
        MemoryFile() : descriptor (memfd_create ("palnor-fuzz-input", 0)), path ("/proc/self/fd/" + std::to_string (descriptor))
        {
            if (descriptor < 0)
                std::abort();
        }

        int descriptor;
        std::string path;
    };
}

namespace file_fuzzing
{
    std::string tryAudioFile (const std::uint8_t* data, std::size_t size)
    {
        // Static, so it is created once per process. Truncating to zero before each write keeps a
        // shorter input from keeping the tail of the one before. A short pwrite aborts the
        // process.
        static MemoryFile file;
        if (ftruncate (file.descriptor, 0) != 0 || pwrite (file.descriptor, data, size, 0) != (ssize_t) size)
            std::abort();

        AudioFileReader reader (file.path);
        // A refusal is acceptable only if it comes with a reason. An empty refusal text is
        // reported as the failure.
        if (! reader.isOpen())
            return reader.getRefusal().isEmpty() ? "a file was refused without a reason" : "";

        ProgrammeMeasurement measurement (LoudnessMeterConfiguration::standard(), reader.getSampleRate());
        juce::AudioBuffer<float> block (reader.getNumChannels(), 4096);
        // The cap is checked before each read, so the total can pass it by at most one block, 4095
        // frames.
        for (juce::int64 total = 0; total < framesReadAtMost;)
        {
            const auto frames = reader.read (block);
            if (frames == 0)
                break;
            // Wraps the block's existing channel pointers for just the frames read, so the
            // measurement sees no stale samples from a longer earlier read.
            measurement.add (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), reader.getNumChannels(), frames));
            total += frames;
        }
        const auto result = measurement.getResult();
        for (const auto figure : { result.integrated, result.range, result.momentaryMax, result.shortTermMax, result.samplePeak, result.truePeak })
            if (! std::isfinite (figure))
                return "a measurement is not finite";
        if (reader.getMissingFrames() < 0)
            return "a negative count of missing frames";
        return {};
    }
}
