#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
    // ITU-R BS.1770-4, Annex 2: the interpolation filter for 4x oversampling, by phase (each phase
    // is another's mirror image). They give the signal at 1/8, 3/8, 5/8 and 7/8 of a sample past
    // the filter's delay, never on a sample itself.
    // clang-format off
    constexpr float filter[4][TruePeakMeter::tapsPerPhase] = {
        {  0.0017089843750f,  0.0109863281250f, -0.0196533203125f,  0.0332031250000f, -0.0594482421875f,  0.1373291015625f,
           0.9721679687500f, -0.1022949218750f,  0.0476074218750f, -0.0266113281250f,  0.0148925781250f, -0.0083007812500f },
        { -0.0291748046875f,  0.0292968750000f, -0.0517578125000f,  0.0891113281250f, -0.1665039062500f,  0.4650878906250f,
           0.7797851562500f, -0.2003173828125f,  0.1015625000000f, -0.0582275390625f,  0.0330810546875f, -0.0189208984375f },
        { -0.0189208984375f,  0.0330810546875f, -0.0582275390625f,  0.1015625000000f, -0.2003173828125f,  0.7797851562500f,
           0.4650878906250f, -0.1665039062500f,  0.0891113281250f, -0.0517578125000f,  0.0292968750000f, -0.0291748046875f },
        { -0.0083007812500f,  0.0148925781250f, -0.0266113281250f,  0.0476074218750f, -0.1022949218750f,  0.9721679687500f,
           0.1373291015625f, -0.0594482421875f,  0.0332031250000f, -0.0196533203125f,  0.0109863281250f,  0.0017089843750f },
    };
    // clang-format on

    constexpr int historyLength = TruePeakMeter::tapsPerPhase - 1;
}

void TruePeakMeter::prepare (double sampleRate, int maximumBlockSize)
{
    if (sampleRate < 96000.0)
        phases = { 0, 1, 2, 3 };
    else if (sampleRate <= 192000.0)
        phases = { 0, 2 };
    else
        phases.clear();

    capacity = juce::jmax (1, maximumBlockSize);
    for (auto& channel : history)
        channel.assign ((size_t) (historyLength + capacity), 0.0f);
    interpolated.assign ((size_t) capacity, 0.0f);
    reset();
}

void TruePeakMeter::reset() noexcept
{
    for (auto& channel : history)
        std::fill (channel.begin(), channel.end(), 0.0f);
    truePeak = 0.0f;
}

void TruePeakMeter::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), numChannelSlots);
    if (buffer.hasBeenCleared())
    {
        // Silence still moves the filter's history on.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int start = 0; start < buffer.getNumSamples(); start += capacity)
                processChannel (ch, nullptr, juce::jmin (capacity, buffer.getNumSamples() - start));
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int start = 0; start < buffer.getNumSamples(); start += capacity)
            processChannel (ch, buffer.getReadPointer (ch, start), juce::jmin (capacity, buffer.getNumSamples() - start));
}

float TruePeakMeter::getTruePeakAtTheEnd() const noexcept
{
    // Output j (0 .. historyLength - 1) of the silence that would follow: the taps past j reach
    // back into the history of the last samples, the others meet silence. The terms are summed in
    // the order processChannel sums them, so the result is what feeding the silence would give.
    float peak = truePeak;
    for (const auto& x : history)
        for (const auto phase : phases)
            for (int j = 0; j < historyLength; ++j)
            {
                float y = 0.0f;
                for (int tap = j + 1; tap < tapsPerPhase; ++tap)
                    y += filter[phase][tap] * x[(size_t) (historyLength + j - tap)];
                peak = std::max (peak, std::abs (y));
            }
    return peak;
}

void TruePeakMeter::processChannel (int channel, const float* samples, int numSamples) noexcept
{
    // x[0 .. historyLength - 1]: the previous block's last samples; x[historyLength + i]: sample i.
    auto* x = history[(size_t) channel].data();
    float peak = truePeak;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto sample = samples != nullptr && std::isfinite (samples[i]) ? samples[i] : 0.0f;
        x[historyLength + i] = sample;
        peak = std::max (peak, std::abs (sample));
    }

    // One phase at a time, one tap at a time across the block: loops the compiler vectorises.
    auto* y = interpolated.data();
    for (const auto phase : phases)
    {
        const auto* coefficients = filter[phase];
        std::fill (y, y + numSamples, 0.0f);
        for (int tap = 0; tap < tapsPerPhase; ++tap)
        {
            const auto c = coefficients[tap];
            const auto* delayed = x + historyLength - tap;
            for (int i = 0; i < numSamples; ++i)
                y[i] += c * delayed[i];
        }
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (y[i]));
    }

    std::copy (x + numSamples, x + numSamples + historyLength, x);
    truePeak = peak;
}
