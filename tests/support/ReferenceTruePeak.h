#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace testing_support
{
    // An independent reading of the true peak, for checking the meter and the limiter against:
    // every channel at 16 points per sample, each from a 128-tap Kaiser-windowed sinc (beta 10)
    // cut off at the Nyquist frequency, summed in double; silence counts before and after. Linear.
    // Slow (2048 multiplications per sample and channel): for short signals.
    double referenceTruePeak (const juce::AudioBuffer<float>&);
}
