#include "loudness/TruePeakMeter.h"
#include "support/ReferenceTruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // A sine at a fraction of the rate whose samples miss its peaks by `phaseDegrees`, faded in
    // and out over 20 ms so that no step adds an overshoot of its own.
    juce::AudioBuffer<float> offPeakSine (int numChannels, double rate, double fraction, double phaseDegrees, double amplitude)
    {
        juce::AudioBuffer<float> buffer (numChannels, (int) (0.5 * rate));
        const auto fade = (int) (0.02 * rate);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto edge = juce::jmin (i, buffer.getNumSamples() - 1 - i);
            const auto gain = edge < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / fade) : 1.0;
            const auto value = gain * amplitude * std::sin (juce::MathConstants<double>::twoPi * fraction * i + phaseDegrees * juce::MathConstants<double>::pi / 180.0);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, (float) value);
        }
        return buffer;
    }

    float truePeakOf (const juce::AudioBuffer<float>& signal, double rate, int blockSize, int maximumBlockSize)
    {
        TruePeakMeter meter;
        meter.prepare (rate, maximumBlockSize);
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
            meter.process (juce::AudioBuffer<float> (const_cast<float* const*> (signal.getArrayOfReadPointers()), signal.getNumChannels(),
                                                     start, juce::jmin (blockSize, signal.getNumSamples() - start)));
        return meter.getTruePeak();
    }
}

TEST (TruePeakMeter, oversamples4xUpTo192kHzAndNotAbove)
{
    struct Row { double rate; int factor; };
    for (const auto row : { Row { 8000.0, 4 }, Row { 48000.0, 4 }, Row { 88200.0, 4 }, Row { 96000.0, 4 },
                            Row { 192000.0, 4 }, Row { 384000.0, 1 } })
    {
        SCOPED_TRACE (row.rate);
        TruePeakMeter meter;
        meter.prepare (row.rate, 512);
        EXPECT_EQ (meter.getOversamplingFactor(), row.factor);

        // A quarter-rate sine reads its amplitude within the +0.2 / -0.4 dB of EBU Tech 3341,
        // with samples on its peaks and, wherever there is oversampling, 45 degrees off them
        // (3 dB below).
        for (const auto phase : { 0.0, 45.0 })
        {
            SCOPED_TRACE (phase);
            const auto peak = juce::Decibels::gainToDecibels (truePeakOf (offPeakSine (2, row.rate, 0.25, phase, 0.5), row.rate, 512, 512));
            if (row.factor > 1 || phase == 0.0)
            {
                EXPECT_LE (peak, -6.02 + 0.2);
                EXPECT_GE (peak, -6.02 - 0.4);
            }
            else
            {
                EXPECT_NEAR (peak, -9.03, 0.01) << "the samples' own peak";
            }
        }
    }
}

TEST (TruePeakMeter, blocksOfAnyLengthAndEitherChannelGiveTheSamePeak)
{
    const auto stereo = offPeakSine (2, 44100.0, 1.0 / 6.0, 60.0, 0.7);
    const auto whole = truePeakOf (stereo, 44100.0, stereo.getNumSamples(), stereo.getNumSamples());
    EXPECT_EQ (truePeakOf (stereo, 44100.0, 1, 1), whole);
    EXPECT_EQ (truePeakOf (stereo, 44100.0, 777, 64), whole) << "blocks beyond the prepared size";

    // The louder of the two channels counts, whichever it is.
    auto quietRight = stereo;
    quietRight.applyGain (1, 0, stereo.getNumSamples(), 0.5f);
    auto quietLeft = stereo;
    quietLeft.applyGain (0, 0, stereo.getNumSamples(), 0.5f);
    EXPECT_EQ (truePeakOf (quietRight, 44100.0, 512, 512), whole);
    EXPECT_EQ (truePeakOf (quietLeft, 44100.0, 512, 512), whole);
}

TEST (TruePeakMeter, neverReadsBelowTheSamplesAndTreatsNonFiniteSamplesAsSilence)
{
    // A lone full-scale sample: the filter's phases fall between samples and read it lower.
    juce::AudioBuffer<float> click (1, 1000);
    click.clear();
    click.setSample (0, 500, -1.0f);
    EXPECT_EQ (truePeakOf (click, 48000.0, 512, 512), 1.0f);

    auto hostile = click;
    hostile.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    hostile.setSample (0, 200, std::numeric_limits<float>::infinity());
    hostile.setSample (0, 300, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (truePeakOf (hostile, 48000.0, 512, 512), 1.0f);

    // A cleared buffer moves the history on like silence.
    TruePeakMeter meter;
    meter.prepare (48000.0, 64);
    juce::AudioBuffer<float> silence (2, 100);
    silence.clear();
    meter.process (silence);
    EXPECT_EQ (meter.getTruePeak(), 0.0f);
}

// A signal that ends on a peak between its last samples: the filter reaches the middle of its
// window about six samples after a sample, so only the reading at the end sees that peak. It reads
// what feeding the filter silence for its length reads, and leaves the meter as it was.
TEST (TruePeakMeter, theReadingAtTheEndCountsAPeakAmongTheLastSamples)
{
    struct Row
    {
        const char* name;
        std::vector<float> lastSamples;
    };
    const Row rows[] = { { "a quarter-rate sine 45 degrees off its peaks", { 0.5f, 0.5f, -0.5f, -0.5f } },
                         { "a full-scale pair", { 1.0f, -1.0f } } };

    for (const auto& row : rows)
        for (const auto rate : { 48000.0, 96000.0, 384000.0 })
            for (const auto blockSize : { 1, 5, 512 })
            {
                SCOPED_TRACE (juce::String (row.name) + " at " + juce::String (rate) + ", blocks of " + juce::String (blockSize));
                juce::AudioBuffer<float> signal (2, 1000);
                signal.clear();
                for (size_t k = 0; k < row.lastSamples.size(); ++k)
                    for (int ch = 0; ch < 2; ++ch)
                        signal.setSample (ch, signal.getNumSamples() - (int) row.lastSamples.size() + (int) k, row.lastSamples[k]);

                TruePeakMeter meter;
                meter.prepare (rate, 4);
                for (int start = 0; start < signal.getNumSamples(); start += blockSize)
                    meter.process (juce::AudioBuffer<float> (signal.getArrayOfWritePointers(), 2, start,
                                                             juce::jmin (blockSize, signal.getNumSamples() - start)));
                const auto samplePeak = signal.getMagnitude (0, signal.getNumSamples());
                const auto atTheEnd = meter.getTruePeakAtTheEnd();

                EXPECT_EQ (meter.getTruePeak(), samplePeak) << "the peak is not read before the end";
                if (meter.getOversamplingFactor() > 1)
                    EXPECT_GT (juce::Decibels::gainToDecibels (atTheEnd / samplePeak), 0.5f);
                else
                    EXPECT_EQ (atTheEnd, samplePeak);

                juce::AudioBuffer<float> silence (2, TruePeakMeter::tapsPerPhase - 1);
                silence.clear();
                meter.process (silence);
                EXPECT_EQ (atTheEnd, meter.getTruePeak()) << "feeding silence for the filter's length";
            }
}

// Closer to the peak a converter reproduces than the standard's minimum: high tones at any
// phase, and a programme, read within 0.05 dB of an independent 16x reading. (The standard's
// filter and a plain maximum of the points read a sixth of the rate up to 0.3 dB low, a
// quarter of it 0.17 dB low.)
TEST (TruePeakMeter, readsTonesAndProgrammeWithinFiveHundredthsOfADecibelOfA16xReference)
{
    for (const auto fraction : { 0.25, 1.0 / 6.0, 0.1, 0.02 })
        for (int phase = 0; phase < 16; ++phase)
        {
            SCOPED_TRACE (juce::String (fraction) + " of the rate, samples " + juce::String (phase) + "/16 of a sample off");
            // The samples' offset from the crests steps through a sample in sixteenths.
            const auto signal = offPeakSine (1, 48000.0, fraction, phase * 360.0 * fraction / 16.0, 0.5);
            const auto reading = truePeakOf (signal, 48000.0, 512, 512);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (reading), juce::Decibels::gainToDecibels (0.5f), 0.05);
        }

    // A programme: a chord with its harmonics up to 8 kHz, a bass line and decaying noise hits.
    juce::AudioBuffer<float> programme (2, 48000);
    juce::Random random (7);
    float hit[2] = {};
    for (int i = 0; i < programme.getNumSamples(); ++i)
    {
        const auto t = i / 48000.0;
        double chord = 0.0;
        for (const auto root : { 220.0, 277.2, 329.6 })
            for (int h = 1; root * h < 8000.0; ++h)
                chord += std::sin (juce::MathConstants<double>::twoPi * root * h * t + h) / (h * h);
        const auto bass = std::sin (juce::MathConstants<double>::twoPi * (i < 24000 ? 55.0 : 73.4) * t);
        const auto envelope = std::exp (-30.0 * std::fmod (t, 0.25));
        for (int ch = 0; ch < 2; ++ch)
        {
            hit[ch] = 0.6f * hit[ch] + 0.4f * (random.nextFloat() * 2.0f - 1.0f);
            programme.setSample (ch, i, (float) (0.25 * chord + 0.3 * bass + 0.35 * envelope * hit[ch]));
        }
    }
    TruePeakMeter meter;
    meter.prepare (48000.0, 512);
    meter.process (programme);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (meter.getTruePeakAtTheEnd()),
                 juce::Decibels::gainToDecibels ((float) testing_support::referenceTruePeak (programme)), 0.05);
}
