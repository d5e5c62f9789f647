/*
 * Test helpers for the built command-line program and its sound files. ScratchDirectory gives each
 * case a uniquely named temporary folder, and runPalnor runs the program through the shell with
 * stderr written to a file in that folder. The libsndfile reader and writer convert between JUCE's
 * planar buffers and libsndfile's interleaved frames, and truncate cuts a file short.
 */
#include "support/CliHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

namespace testing_support
{
    ScratchDirectory::ScratchDirectory()
        : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("palnor cli test " + juce::Uuid().toString()))
    {
        // A failure here marks the test failed but lets it go on.
        EXPECT_TRUE (directory.createDirectory());
    }

    ScratchDirectory::~ScratchDirectory()
    {
        directory.deleteRecursively();
    }

    CommandRun runPalnor (const juce::StringArray& arguments, const ScratchDirectory& scratch)
    {
        const auto errFile = scratch / "stderr.txt";
        // Each argument is wrapped in single quotes and every quote inside becomes '\'' (close,
        // escaped quote, reopen), so "it's" reaches the shell as 'it'\''s' and the program sees
        // the original bytes.
        juce::String command = juce::String (PALNOR_CLI).quoted ('\'');
        for (const auto& argument : arguments)
            command << " '" << argument.replace ("'", "'\\''") << "'";
        // Stderr goes to a file because only stdout is piped back, and stdin comes from /dev/null
        // so the program never waits for input.
        command << " 2>'" << errFile.getFullPathName() << "' </dev/null";

        juce::ChildProcess process;
        if (! process.start (juce::StringArray { "/bin/sh", "-c", command }, juce::ChildProcess::wantStdOut))
            return { -1, {}, "could not start" };
        CommandRun result;
        // Output is read until the program closes stdout, and then the exit is awaited for at most
        // 120000 ms.
        result.out = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        result.exitCode = (int) process.getExitCode();
        result.err = errFile.loadFileAsString();
        errFile.deleteFile();
        return result;
    }

    juce::File writeSoundFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int sfFormat)
    {
        SF_INFO info {};
        info.channels = buffer.getNumChannels();
        info.samplerate = (int) sampleRate;
        info.format = sfFormat;
        // Opening for writing needs channels, sample rate and format set first, and the sample
        // rate is truncated to an integer.
        auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        if (handle == nullptr)
        {
            ADD_FAILURE() << "libsndfile cannot write " << file.getFileName() << ": " << sf_strerror (nullptr);
            // The file is still returned after a failure, which ADD_FAILURE has already recorded.
            return file;
        }

        // Interleaved frame by frame: in stereo, sample 3 of channel 1 lands at index 3 * 2 + 1 =
        // 7.
        std::vector<float> interleaved ((size_t) (buffer.getNumSamples() * info.channels));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < info.channels; ++ch)
                interleaved[(size_t) (i * info.channels + ch)] = buffer.getSample (ch, i);
        sf_writef_float (handle, interleaved.data(), buffer.getNumSamples());
        sf_close (handle);
        return file;
    }

    SoundFile readSoundFile (const juce::File& file)
    {
        SoundFile result;
        SF_INFO info {};
        auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (handle == nullptr)
        {
            ADD_FAILURE() << "libsndfile cannot read " << file.getFileName() << ": " << sf_strerror (nullptr);
            return result;
        }

        std::vector<float> interleaved;
        std::vector<float> chunk ((size_t) (4096 * info.channels));
        // Reads up to 4096 frames at a time, and only got * channels floats of each chunk are
        // kept.
        for (sf_count_t got; (got = sf_readf_float (handle, chunk.data(), 4096)) > 0;)
            interleaved.insert (interleaved.end(), chunk.begin(), chunk.begin() + got * info.channels);
        sf_close (handle);

        const auto frames = (int) (interleaved.size() / (size_t) info.channels);
        result.samples.setSize (info.channels, frames);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < info.channels; ++ch)
                result.samples.setSample (ch, i, interleaved[(size_t) (i * info.channels + ch)]);
        result.sampleRate = info.samplerate;
        result.sfFormat = info.format;
        return result;
    }

    void truncate (const juce::File& file, double keptFraction)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // Keeps the leading part: a fraction of 0.5 leaves 500 of 1000 bytes, and the product is
        // truncated toward zero.
        data.setSize ((size_t) ((double) data.getSize() * keptFraction));
        file.replaceWithData (data.getData(), data.getSize());
    }
}
