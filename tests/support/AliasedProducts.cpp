/*
 * Measures how much a saturated sine aliases. A test sine is written into one buffer, processed in
 * place block by block through a mono processor set to the DUAL curve, and the settled second of
 * output is then measured. The measurement runs a Goertzel filter at every component a periodic
 * output can hold, and divides the power of those that are not harmonics by the power of the
 * fundamental.
 */
#include "support/AliasedProducts.h"

#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace testing_support
{
    namespace
    {
        // The power of the component at `frequency`, by Goertzel's recurrence in double.
        double powerAt (const float* samples, int numSamples, int sampleRate, int frequency)
        {
            // Goertzel feedback term at the bin's angular frequency. The sequence is never
            // normalised, but the scale cancels in the ratio that aliasedProductsDb takes.
            const auto w = 2.0 * M_PI * frequency / sampleRate;
            const auto coefficient = 2.0 * std::cos (w);
            double previous = 0.0, beforePrevious = 0.0;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto current = samples[i] + coefficient * previous - beforePrevious;
                beforePrevious = previous;
                previous = current;
            }
            // The squared magnitude of the component at `frequency`, formed from the last two
            // states of the recurrence.
            return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        }

        void setPlain (DynamicsAudioProcessor& processor, const char* id, float plain)
        {
            auto* parameter = processor.valueTreeState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }
    }

    // Example: 3000 Hz at 44100 Hz gives a spacing of 300. The bins are 300, 600, … 21900, which
    // keeps every bin below 22050. Of these, 3000, 6000, … 21000 are skipped as harmonics. If
    // every bin is a harmonic, `aliased` stays 0 and the log gives minus infinity.
    double aliasedProductsDb (const float* samples, int numSamples, int sampleRate, int frequency)
    {
        const auto spacing = std::gcd (frequency, sampleRate);
        double aliased = 0.0;
        for (int bin = spacing; 2 * bin < sampleRate; bin += spacing)
            if (bin % frequency != 0)
                aliased += powerAt (samples, numSamples, sampleRate, bin);
        return 10.0 * std::log10 (aliased / powerAt (samples, numSamples, sampleRate, frequency));
    }

    double aliasedProductsThroughDual (int sampleRate, int frequency, float peak, float activationPercent,
                                       int oversamplingChoice)
    {
        constexpr int blockSize = 512;
        DynamicsAudioProcessor processor;
        // One input and one output channel, set before prepareToPlay so that the processor
        // prepares for mono.
        processor.setPlayConfigDetails (1, 1, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        setPlain (processor, ParameterIds::tubeType, 1.0f);
        setPlain (processor, ParameterIds::activation, activationPercent);
        setPlain (processor, ParameterIds::oversampling, (float) oversamplingChoice);

        // A tenth of a second to settle, then the second that is measured.
        const auto settle = sampleRate / 10;
        std::vector<float> output ((size_t) (settle + sampleRate));
        for (size_t i = 0; i < output.size(); ++i)
            output[i] = peak * (float) std::sin (2.0 * M_PI * (double) ((long long) i * frequency % sampleRate) / sampleRate);

        juce::MidiBuffer midi;
        for (int start = 0; start < (int) output.size(); start += blockSize)
        {
            // The block refers straight into `output`, so the processor writes its result in
            // place. The last block may be shorter than blockSize.
            float* channels[] = { output.data() + start };
            juce::AudioBuffer<float> block (channels, 1, std::min (blockSize, (int) output.size() - start));
            processor.processBlock (block, midi);
        }
        // Skips the settling tenth and measures exactly sampleRate samples. That is one second,
        // which spans whole periods of the gcd.
        return aliasedProductsDb (output.data() + settle, sampleRate, sampleRate, frequency);
    }
}
