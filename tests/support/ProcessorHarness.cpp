/*
 * Drives a DynamicsAudioProcessor from tests and builds the signals they feed it. Parameters are
 * written through their normalised host path and read back as plain values from the state's
 * atomic. Test signals come as two-channel buffers from vectors, as seeded mixes of tone and
 * noise, or as plain sines. processInBlocks feeds a buffer through processBlock in slices that
 * alias its own memory, so the processed samples land in place and the caller reads the result
 * from the same buffer.
 */
#include "support/ProcessorHarness.h"

#include "plugin/Parameters.h"

#include <cmath>

namespace testing_support
{
    void setPlain (DynamicsAudioProcessor& processor, const char* parameterId, float plainValue)
    {
        // The id must name a parameter of the processor's state.
        auto* parameter = processor.valueTreeState.getParameter (parameterId);
        // The plain value is normalised through the parameter's own range, so getPlain afterwards
        // returns the value as that range holds it.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float getPlain (DynamicsAudioProcessor& processor, const char* parameterId)
    {
        // Reads the atomic plain value that the state keeps in step with the parameter. After
        // setPlain it already holds the new value, with no block processed in between.
        return processor.valueTreeState.getRawParameterValue (parameterId)->load();
    }

    void setUnlinked (DynamicsAudioProcessor& processor)
    {
        setPlain (processor, ParameterIds::threshold, 0.0f);
        setPlain (processor, ParameterIds::ceiling, 0.0f);
        setPlain (processor, ParameterIds::activation, 0.0f);
        setPlain (processor, ParameterIds::stereoLink, 0.0f);
        setPlain (processor, ParameterIds::peakLink, 0.0f);
    }

    juce::AudioBuffer<float> makeBuffer (std::vector<float> left, std::vector<float> right)
    {
        // Both channels take the left vector's length. The right vector must be at least as long,
        // since it is indexed with the same i.
        juce::AudioBuffer<float> buffer (2, (int) left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            buffer.setSample (0, (int) i, left[i]);
            buffer.setSample (1, (int) i, right[i]);
        }
        return buffer;
    }

    void processInBlocks (DynamicsAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;
        // blockSize must be positive, since zero would never advance start. The last block is the
        // remainder: 1000 samples in blocks of 256 give 256, 256, 256 and 232.
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            // The view refers to the buffer's own channel memory from start onward, so the
            // processor writes its output straight back into the caller's buffer.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor.processBlock (view, midi);
        }
    }

    juce::AudioBuffer<float> makeProgramme (int numChannels, int numSamples, double sampleRate,
                                            float peak, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        // At 48 kHz a burst is 2400 samples; the jmax keeps it at least one sample at very low
        // rates.
        const auto burstLength = juce::jmax (1, (int) (sampleRate * 0.05));
        float level = 0.5f;
        for (int i = 0; i < numSamples; ++i)
        {
            // Sample 0 starts a burst, so the initial 0.5 is replaced at once and never reaches
            // the output.
            if (i % burstLength == 0)
                level = random.nextFloat();
            const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / sampleRate);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto noise = random.nextFloat() * 2.0f - 1.0f;
                // 0.6 times the tone plus 0.4 times the noise lies within [-1, 1], so every sample
                // is at most peak times a level below 1.
                buffer.setSample (ch, i, peak * level * juce::jlimit (-1.0f, 1.0f, 0.6f * tone + 0.4f * noise));
            }
        }
        return buffer;
    }

    juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                       double frequency, float peak)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            // The phase starts at 0, so sample 0 is 0, and every channel gets the same value.
            const auto value = peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, value);
        }
        return buffer;
    }
}
