// A compressed stream's length is what its encoder wrote, not a count of its frames: an Ogg file
// whose last granule position is a little off decodes whole, and must not be reported as cut.

#include "cli/AudioFileReader.h"
#include "support/CliHarness.h"
#include "support/OggPages.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace
{
    using namespace testing_support;

    // Moves the granule position of the file's last page on by `extraFrames`, as an encoder that
    // counts its padding does, and mends the pages' checksums so that the decoder still takes it.
    void claimMoreFrames (const juce::File& file, int extraFrames)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        auto* bytes = static_cast<unsigned char*> (block.getData());
        const auto size = block.getSize();

        size_t last = size;
        for (size_t i = 0; i + 27 <= size; ++i)
            if (std::memcmp (bytes + i, "OggS", 4) == 0)
                last = i;
        ASSERT_LT (last, size);

        auto* page = bytes + last;
        juce::uint64 granule = 0;
        for (int i = 0; i < 8; ++i)
            granule |= (juce::uint64) page[6 + i] << (8 * i);
        granule += (juce::uint64) extraFrames;
        for (int i = 0; i < 8; ++i)
            page[6 + i] = (unsigned char) (granule >> (8 * i));

        mendOggChecksums (bytes, size);
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    }
}

TEST (EstimatedLength, anOggStreamThatClaimsMoreFramesThanItHoldsIsReadWholeWithoutAWarning)
{
    ScratchDirectory scratch;
    for (const auto* name : { "claims.ogg", "claims.opus" })
    {
        SCOPED_TRACE (name);
        const auto format = juce::String (name).endsWith ("opus") ? SF_FORMAT_OGG | SF_FORMAT_OPUS : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        const auto file = writeSoundFile (scratch / name, makeProgramme (2, 48000, 48000.0, 0.5f, 5), 48000.0, format);
        const auto decodedBefore = readSoundFile (file).samples.getNumSamples();
        claimMoreFrames (file, 104);

        AudioFileReader reader (file.getFullPathName().toStdString());
        ASSERT_TRUE (reader.isOpen()) << reader.getRefusal();
        EXPECT_EQ (reader.getPromisedFrames(), decodedBefore + 104) << "the file does not claim more: the case shows nothing";
        juce::AudioBuffer<float> block (2, 4096);
        while (reader.read (block) > 0) {}
        EXPECT_GE (reader.getFramesRead(), decodedBefore);
        EXPECT_EQ (reader.getMissingFrames(), 0);
    }
}
