/*
 * Wraps a libebur128 state for checking loudness results. add converts a planar slice into the
 * interleaved frames the library takes, the getters read its current values, and truePeak turns
 * the loudest channel's linear peak into dBTP.
 */
#include "support/Libebur128Reference.h"

#include <cmath>

namespace testing_support
{
    Libebur128::Libebur128 (int channels, double sampleRate, int modes)
        : state (ebur128_init ((unsigned) channels, (unsigned long) sampleRate, modes)), numChannels (channels)
    {
    }

    Libebur128::~Libebur128() { ebur128_destroy (&state); }

    void Libebur128::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        // The vector is kept between calls, so equal or smaller blocks reuse its storage.
        interleaved.resize ((size_t) (numChannels * numSamples));
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                interleaved[(size_t) (i * numChannels + ch)] = buffer.getSample (ch, start + i);
        ebur128_add_frames_float (state, interleaved.data(), (size_t) numSamples);
    }

    double Libebur128::momentary() const { double v; ebur128_loudness_momentary (state, &v); return v; }
    double Libebur128::shortTerm() const { double v; ebur128_loudness_shortterm (state, &v); return v; }
    double Libebur128::integrated() const { double v; ebur128_loudness_global (state, &v); return v; }
    double Libebur128::range() const { double v; ebur128_loudness_range (state, &v); return v; }

    double Libebur128::truePeak() const
    {
        double largest = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            double v = 0.0;
            ebur128_true_peak (state, (unsigned) ch, &v);
            largest = std::max (largest, v);
        }
        // A linear peak of 0.5 gives about -6.02 dBTP, and all-zero channels give -infinity.
        return 20.0 * std::log10 (largest);
    }
}
