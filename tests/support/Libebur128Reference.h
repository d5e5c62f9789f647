#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <vector>

namespace testing_support
{
    // libebur128, an independent loudness measurement the engine is checked against (tests and
    // benchmarks only). Fed with planar buffers; values in LUFS, LU and dBTP.
    class Libebur128
    {
    public:
        static constexpr int loudnessModes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA;

        Libebur128 (int numChannels, double sampleRate, int modes = loudnessModes);
        ~Libebur128();

        void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

        double momentary() const;
        double shortTerm() const;
        double integrated() const;
        double range() const;
        // The largest over the channels, in dBTP; needs EBUR128_MODE_TRUE_PEAK.
        double truePeak() const;

    private:
        ebur128_state* state;
        int numChannels;
        std::vector<float> interleaved;

        JUCE_DECLARE_NON_COPYABLE (Libebur128)
    };
}
