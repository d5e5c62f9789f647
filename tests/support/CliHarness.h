#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace testing_support
{
    // A directory of its own for one test case, removed with it: CTest runs cases in parallel
    // processes, and a shared name would let one case delete another's files.
    struct ScratchDirectory
    {
        ScratchDirectory();
        ~ScratchDirectory();
        juce::File operator/ (const juce::String& name) const { return directory.getChildFile (name); }
        juce::File directory;
    };

    struct CommandRun
    {
        int exitCode;
        juce::String out, err;
    };

    // Runs the built `palnor` with these arguments, passed to it byte for byte.
    CommandRun runPalnor (const juce::StringArray& arguments, const ScratchDirectory& scratch);

    // Writes a file through libsndfile in the given SF_FORMAT_* combination; fails the test if
    // libsndfile refuses.
    juce::File writeSoundFile (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate, int sfFormat);

    // Reads a whole file through libsndfile, as floats scaled as libsndfile scales them.
    struct SoundFile
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int sfFormat = 0;
    };
    SoundFile readSoundFile (const juce::File&);

    // Cuts a file to a fraction of its length.
    void truncate (const juce::File&, double keptFraction);
}
