#include "loudness/SecondOrderIIRFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr auto largestFloat = (double) std::numeric_limits<float>::max();

    // The largest finite inputs can overshoot the float range by a few dB; a conversion out of
    // range is undefined, so they saturate at the largest float instead. Written as min/max
    // and selects so that the compiler keeps the sample loop free of branches.
    inline float toFloat (double y) noexcept
    {
        return (float) std::min (std::max (y, -largestFloat), largestFloat);
    }
}

SecondOrderIIRFilter::SecondOrderIIRFilter (double b0At48k, double b1At48k, double b2At48k,
                                            double a1At48k, double a2At48k)
    : SecondOrderIIRFilter (Coefficients { b0At48k, b1At48k, b2At48k, a1At48k, a2At48k })
{
}

SecondOrderIIRFilter::SecondOrderIIRFilter (const Coefficients& at48k)
    : coefficientsAt48k (at48k),
      coefficients (at48k),
      prototype (derivePrototype (at48k))
{
}

SecondOrderIIRFilter::Prototype SecondOrderIIRFilter::derivePrototype (const Coefficients& c) noexcept
{
    const auto kOverQ = (2.0 - 2.0 * c.a2) / (c.a2 - c.a1 + 1.0);
    const auto k = std::sqrt ((c.a1 + c.a2 + 1.0) / (c.a2 - c.a1 + 1.0));

    Prototype p;
    p.q = k / kOverQ;
    p.arctanK = std::atan (k);
    p.vb = (c.b0 - c.b2) / (1.0 - c.a2);
    p.vh = (c.b0 - c.b1 + c.b2) / (c.a2 - c.a1 + 1.0);
    p.vl = (c.b0 + c.b1 + c.b2) / (c.a1 + c.a2 + 1.0);
    return p;
}

void SecondOrderIIRFilter::prepareToPlay (double sampleRate, int newNumberOfChannels)
{
    numberOfChannels = juce::jmax (0, newNumberOfChannels);
    z1.assign ((size_t) numberOfChannels, 0.0);
    z2.assign ((size_t) numberOfChannels, 0.0);

    // Re-deriving at 48 kHz would round differently; the defining set stays exact there.
    if (sampleRate == 48000.0)
    {
        coefficients = coefficientsAt48k;
        return;
    }

    const auto& p = prototype;
    const auto k = std::tan (p.arctanK * 48000.0 / sampleRate);
    const auto kk = k * k;
    const auto c = 1.0 / (1.0 + k / p.q + kk);

    coefficients.b0 = (p.vh + p.vb * k / p.q + p.vl * kk) * c;
    coefficients.b1 = 2.0 * (p.vl * kk - p.vh) * c;
    coefficients.b2 = (p.vh - p.vb * k / p.q + p.vl * kk) * c;
    coefficients.a1 = 2.0 * (kk - 1.0) * c;
    coefficients.a2 = (1.0 - k / p.q + kk) * c;
}

void SecondOrderIIRFilter::processBlock (juce::AudioBuffer<float>& buffer)
{
    const auto channels = juce::jmin (buffer.getNumChannels(), numberOfChannels);
    const auto numSamples = buffer.getNumSamples();
    const auto [b0, b1, b2, a1, a2] = coefficients;

    // One step of the direct form II for one channel's state pair. (The coefficients are captured
    // by name: clang before 16 cannot capture structured bindings.)
    const auto step = [b0 = b0, b1 = b1, b2 = b2, a1 = a1, a2 = a2] (float input, double& s1, double& s2) noexcept
    {
        // False for NaN as well as for both infinities.
        const double x = std::abs ((double) input) <= largestFloat ? (double) input : 0.0;
        const auto w = x - a1 * s1 - a2 * s2;
        const auto y = b0 * w + b1 * s1 + b2 * s2;
        s2 = s1;
        s1 = w;
        return std::abs (y) > 1.0e-8 ? toFloat (y) : 0.0f;
    };

    int ch = 0;

    // Channels in pairs: their recursions are independent, so the processor can overlap them.
    for (; ch + 1 < channels; ch += 2)
    {
        auto* left = buffer.getWritePointer (ch);
        auto* right = buffer.getWritePointer (ch + 1);
        auto l1 = z1[(size_t) ch], l2 = z2[(size_t) ch];
        auto r1 = z1[(size_t) ch + 1], r2 = z2[(size_t) ch + 1];

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = step (left[i], l1, l2);
            right[i] = step (right[i], r1, r2);
        }

        z1[(size_t) ch] = l1;
        z2[(size_t) ch] = l2;
        z1[(size_t) ch + 1] = r1;
        z2[(size_t) ch + 1] = r2;
    }

    for (; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto s1 = z1[(size_t) ch];
        auto s2 = z2[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
            data[i] = step (data[i], s1, s2);

        z1[(size_t) ch] = s1;
        z2[(size_t) ch] = s2;
    }
}
