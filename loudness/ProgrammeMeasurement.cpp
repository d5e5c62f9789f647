#include "loudness/ProgrammeMeasurement.h"

#include <cmath>
#include <limits>

namespace
{
    // A float file may hold samples near the largest float, whose interpolation between the
    // samples overflows: such a peak reads as the largest level a float holds, never infinite.
    double toDecibels (float linear)
    {
        if (! (linear > 0.0f))
            return ProgrammeMeasurement::nothingMeasured;
        const auto finite = std::isfinite (linear) ? linear : std::numeric_limits<float>::max();
        return juce::jmax (20.0 * std::log10 ((double) finite), ProgrammeMeasurement::nothingMeasured);
    }
}

ProgrammeMeasurement::ProgrammeMeasurement (const LoudnessMeterConfiguration& configuration, double rate)
    : loudness (configuration), sampleRate (rate)
{
    loudness.prepareToPlay (sampleRate, pieceCapacity);
    truePeakMeter.prepare (sampleRate, pieceCapacity);
}

void ProgrammeMeasurement::add (const juce::AudioBuffer<float>& block)
{
    const auto numChannels = juce::jmin (block.getNumChannels(), 2);
    const auto numSamples = block.getNumSamples();
    if (numChannels < 1 || numSamples < 1)
        return;

    truePeakMeter.process (block);
    if (! block.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* samples = block.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (std::isfinite (samples[i]))
                    samplePeak = juce::jmax (samplePeak, std::abs (samples[i]));
        }

    // Fed in pieces that end on bin boundaries, so that the maxima and the curve see every
    // bin's values even where bins are shorter than the block; the engine's results do not
    // depend on the pieces.
    const auto binsPer100ms = loudness.getBinsIn100ms();
    for (int start = 0; start < numSamples;)
    {
        const auto untilBinEnds = loudness.getSamplesPerBin() - loudness.getSamplesInCurrentBin();
        const auto pieceLength = juce::jmin (numSamples - start, untilBinEnds);
        const juce::AudioBuffer<float> piece (const_cast<float* const*> (block.getArrayOfReadPointers()), numChannels, start, pieceLength);
        loudness.processBlock (piece);
        start += pieceLength;

        if (loudness.getSamplesInCurrentBin() != 0)
            continue;

        ++binsCompleted;
        momentaryMax = juce::jmax (momentaryMax, loudness.getMomentaryLufs());
        shortTermMax = juce::jmax (shortTermMax, loudness.getShortTermLufs());
        if (curveListener != nullptr && binsCompleted % binsPer100ms == 0)
            curveListener ({ (double) binsCompleted * loudness.getSamplesPerBin() / sampleRate,
                             loudness.getMomentaryLufs(), loudness.getShortTermLufs() });
    }
}

ProgrammeMeasurement::Result ProgrammeMeasurement::getResult() const noexcept
{
    const auto floored = [] (double value) { return juce::jmax (value, nothingMeasured); };

    Result result;
    result.integrated = floored (loudness.getIntegratedLufs());
    // Both bounds stay at -300 until a short-term value passes the gates.
    const auto rangeMeasured = loudness.getRangeLowLufs() > Ebu128LoudnessMeter::noMeasurement
                            || loudness.getRangeHighLufs() > Ebu128LoudnessMeter::noMeasurement;
    result.range = rangeMeasured ? (double) loudness.getLoudnessRange() : nothingMeasured;
    result.momentaryMax = floored (momentaryMax);
    result.shortTermMax = floored (shortTermMax);
    result.samplePeak = toDecibels (samplePeak);
    // The programme ends here: a peak among its last samples reads its true peak too.
    result.truePeak = toDecibels (juce::jmax (truePeakMeter.getTruePeakAtTheEnd(), samplePeak));
    return result;
}
