/*
 * Builds test signals and feeds them to the loudness code. makeSineSegments writes sines stepped
 * in level, measureInBlocks and feedInBlocks slice a buffer into blocks without copying it, and
 * totalCount sums a histogram.
 */
#include "support/LoudnessSignals.h"

#include <cmath>

namespace testing_support
{
    juce::AudioBuffer<float> makeSineSegments (int numChannels, double sampleRate, double frequency,
                                               const std::vector<Segment>& segments)
    {
        int total = 0;
        for (const auto& segment : segments)
            total += (int) std::lround (segment.seconds * sampleRate);

        juce::AudioBuffer<float> buffer (numChannels, total);
        int i = 0;
        for (const auto& segment : segments)
        {
            // -20 dBFS gives amplitude 0.1, and anything at or below -300, -infinity included,
            // gives exact zeros.
            const auto amplitude = segment.dbfs > -300.0 ? std::pow (10.0, segment.dbfs / 20.0) : 0.0;
            const auto end = i + (int) std::lround (segment.seconds * sampleRate);
            for (; i < end; ++i)
            {
                // The phase comes from the absolute sample index, so it runs on across segments,
                // and fmod keeps sin's argument within one cycle.
                const auto phase = std::fmod ((double) i * frequency / sampleRate, 1.0);
                const auto value = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * phase));
                for (int ch = 0; ch < numChannels; ++ch)
                    buffer.setSample (ch, i, value);
            }
        }
        return buffer;
    }

    void measureInBlocks (Ebu128LoudnessMeter& engine, const juce::AudioBuffer<float>& buffer, int blockSize,
                          const std::function<void (int)>& afterBlock)
    {
        // blockSize must be positive. For example, 1000 samples in blocks of 256 give blocks of
        // 256, 256, 256 and 232, with afterBlock told 256, 512, 768 and 1000.
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            // The view refers to the buffer's own memory from `start`, and the const_cast only
            // satisfies the referencing constructor.
            const juce::AudioBuffer<float> view (const_cast<float* const*> (buffer.getArrayOfReadPointers()),
                                                 buffer.getNumChannels(), start, n);
            engine.processBlock (view);
            if (afterBlock)
                afterBlock (start + n);
        }
    }

    void feedInBlocks (const juce::AudioBuffer<float>& buffer, int blockSize,
                       const std::function<void (const juce::AudioBuffer<float>&)>& feed)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const juce::AudioBuffer<float> view (const_cast<float* const*> (buffer.getArrayOfReadPointers()), buffer.getNumChannels(),
                                                 start, juce::jmin (blockSize, buffer.getNumSamples() - start));
            feed (view);
        }
    }

    int totalCount (const LoudnessHistogram& histogram)
    {
        int total = 0;
        // Steps from firstKeyFrom (lowestKey) by nextKeyAbove until noKey, adding each key's
        // count.
        for (auto key = histogram.firstKeyFrom (LoudnessHistogram::lowestKey); key != LoudnessHistogram::noKey;
             key = histogram.nextKeyAbove (key))
            total += histogram.countAt (key);
        return total;
    }
}
