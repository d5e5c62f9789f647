#include "loudness/Ebu128LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
    // Rates the grid is built for. Above this, three seconds of samples (the 3 s window's length)
    // no longer fit an int; below 1 Hz there is no whole sample per second.
    bool isMeasurableRate (double sampleRate) noexcept
    {
        return sampleRate >= 1.0 && sampleRate < 7.0e8;
    }

    // The wanted bins per second wherever the rate allows it, otherwise the smallest multiple of
    // 10 above that divides the rate, so that bins hold whole samples and 100 ms whole bins.
    int binsPerSecondFor (double sampleRate, const LoudnessMeterConfiguration& configuration) noexcept
    {
        const auto rate = isMeasurableRate (sampleRate) ? (int) sampleRate : 0;
        const auto wanted = configuration.binsPerSecond;
        if (rate % wanted == 0)
            return wanted;

        for (int candidate = wanted + 10; candidate <= sampleRate / 2.0; candidate += 10)
            if (rate % candidate == 0)
                return candidate;

        return configuration.fallbackBinsPerSecond;
    }

    float toLufs (double meanSquare) noexcept
    {
        if (! (meanSquare > 0.0))
            return Ebu128LoudnessMeter::noMeasurement;

        return juce::jmax ((float) (10.0 * std::log10 (meanSquare) - 0.691), Ebu128LoudnessMeter::noMeasurement);
    }

    double toLufsUnbounded (double meanSquare) noexcept
    {
        return 10.0 * std::log10 (meanSquare) - 0.691;
    }

    // The energy of a 0.1 LU class, in the units of the weighted mean squares.
    double energyOfKey (int key) noexcept
    {
        return std::pow (10.0, (key * 0.1 + 0.691) * 0.1);
    }
}

Ebu128LoudnessMeter::Ebu128LoudnessMeter (const LoudnessMeterConfiguration& configurationToUse)
    : configuration (configurationToUse),
      highPassFilter (KWeighting::highPass, configuration.highPassKeepsItsNumerator ? SecondOrderIIRFilter::KeptAtOtherRates::numerator
                                                                                    : SecondOrderIIRFilter::KeptAtOtherRates::prototypeGains)
{
    prepareToPlay (44100.0, 512);
}

void Ebu128LoudnessMeter::prepareToPlay (double sampleRate, int blockSize, int, int)
{
    workBuffer.setSize (numChannelSlots, juce::jmax (1, blockSize));
    cascadeTail = {};
    preFilter.prepareToPlay (sampleRate, numChannelSlots);
    highPassFilter.prepareToPlay (sampleRate, numChannelSlots);

    const auto binsPerSecond = binsPerSecondFor (sampleRate, configuration);
    binsIn3s = 3 * binsPerSecond;
    // At least one sample per bin: below 10 Hz the rule gives none, and a bin that never fills
    // would stall the audio thread.
    samplesPerBin = isMeasurableRate (sampleRate) ? juce::jmax (1, (int) (sampleRate / binsPerSecond)) : 1;
    samplesIn3s = binsIn3s * samplesPerBin;
    binsIn100ms = (int) (0.1 * binsPerSecond);
    binsIn400ms = (int) (0.4 * binsPerSecond);
    samplesIn400ms = samplesPerBin * binsIn400ms;

    currentBin = 0;
    samplesInCurrentBin = 0;
    binsSinceLastGate = 1;
    for (auto& ring : bins)
        ring.assign ((size_t) binsIn3s, 0.0);
    average3s = {};
    average400ms = {};
    channelWeighting = { 1.0, 1.0 };

    reset();
}

void Ebu128LoudnessMeter::reset() noexcept
{
    // The filter states carry on, so the samples still between the stages go through first.
    finishCascade();
    for (auto& ring : bins)
        std::fill (ring.begin(), ring.end(), 0.0);
    average3s = {};
    average400ms = {};
    binsSinceLastGate = 1;
    binsSinceReset = 0;

    gatedBlockCount = 0;
    gatedEnergySum = 0.0;
    relativeThreshold = -70.0;
    rangeBlockCount = 0;
    rangeEnergySum = 0.0;
    rangeRelativeThreshold = -70.0;
    integratedHistogram.clear();
    rangeHistogram.clear();
    exactBlocks.clear();
    exactShortTerms.clear();
    exactFiguresStale = false;

    momentaryLufs = noMeasurement;
    shortTermLufs = noMeasurement;
    integratedLufs = noMeasurement;
    rangeLowLufs = noMeasurement;
    rangeHighLufs = noMeasurement;
}

void Ebu128LoudnessMeter::processBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), numChannelSlots);
    const auto numSamples = buffer.getNumSamples();
    const auto capacity = workBuffer.getNumSamples();

    // Bins fill by sample count and the filters carry their state, so pieces of the prepared
    // size measure exactly like the whole block, and the working copy never has to grow here.
    for (int start = 0; start < numSamples; start += capacity)
        measure (buffer, numChannels, start, juce::jmin (capacity, numSamples - start));
}

void Ebu128LoudnessMeter::measure (const juce::AudioBuffer<float>& buffer, int numChannels,
                                   int start, int numSamples) noexcept
{
    // The filters read the block where it is; a cleared buffer may hold anything, so its
    // samples come from the working buffer, cleared.
    std::array<const float*, numChannelSlots> channels {};
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (buffer.hasBeenCleared())
        {
            juce::FloatVectorOperations::clear (workBuffer.getWritePointer (ch), numSamples);
            channels[(size_t) ch] = workBuffer.getReadPointer (ch);
        }
        else
        {
            channels[(size_t) ch] = buffer.getReadPointer (ch, start);
        }
    }

    addToCurrentBin (numChannels, channels, numSamples);
}

void Ebu128LoudnessMeter::addToCurrentBin (int numChannels, const std::array<const float*, numChannelSlots>& channels,
                                           int numSamples) noexcept
{
    for (int position = 0;;)
    {
        const auto need = samplesPerBin - samplesInCurrentBin;
        const auto take = juce::jmin (numSamples - position, need);

        // K-weighted, squared (a square beyond the float range stays at the largest float, so no
        // infinity reaches the sums, the logarithms or the histogram keys) and summed in one pass.
        // Both channels' sums go in and come back: a mono run after a stereo one finishes the
        // stereo tail first.
        if (numChannels > 0 && take > 0)
        {
            const auto bin = (size_t) currentBin;
            std::array<double, numChannelSlots> sums { bins[0][bin], bins[1][bin] };
            SecondOrderIIRFilter::addCascadeSquares (preFilter, highPassFilter, channels[0] + position,
                                                     numChannels > 1 ? channels[1] + position : nullptr,
                                                     take, sums.data(), &cascadeTail);
            bins[0][bin] = sums[0];
            bins[1][bin] = sums[1];
        }
        samplesInCurrentBin += take;

        if (numSamples - position < need)
            return;

        finishCascade();
        completeBin (numChannels);
        position += take;
        samplesInCurrentBin = 0;
    }
}

void Ebu128LoudnessMeter::finishCascade() noexcept
{
    const auto bin = (size_t) currentBin;
    std::array<double, numChannelSlots> sums { bins[0][bin], bins[1][bin] };
    SecondOrderIIRFilter::finishCascade (highPassFilter, cascadeTail, sums.data());
    bins[0][bin] = sums[0];
    bins[1][bin] = sums[1];
}

void Ebu128LoudnessMeter::completeBin (int numChannels) noexcept
{
    binsSinceReset = juce::jmin (binsSinceReset + 1, binsIn3s);
    const auto momentaryComplete = ! configuration.completeWindowsOnly || binsSinceReset >= binsIn400ms;
    const auto shortTermComplete = ! configuration.completeWindowsOnly || binsSinceReset >= binsIn3s;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& ring = bins[(size_t) ch];

        double sum3s = 0.0;
        for (const auto bin : ring)
            sum3s += bin;
        average3s[(size_t) ch] = sum3s / samplesIn3s;

        double sum400ms = 0.0;
        for (int k = 0; k < binsIn400ms; ++k)
            sum400ms += ring[(size_t) ((currentBin - k + binsIn3s) % binsIn3s)];
        average400ms[(size_t) ch] = sum400ms / samplesIn400ms;
    }

    double shortTerm = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        shortTerm += channelWeighting[(size_t) ch] * average3s[(size_t) ch];
    shortTermLufs = shortTermComplete ? toLufs (shortTerm) : noMeasurement;

    // Both slots even for a mono block: an absent channel contributes its last average.
    double momentary = 0.0;
    for (int ch = 0; ch < numChannelSlots; ++ch)
        momentary += channelWeighting[(size_t) ch] * average400ms[(size_t) ch];
    momentaryLufs = momentaryComplete ? toLufs (momentary) : noMeasurement;

    if (binsSinceLastGate == binsIn100ms)
    {
        binsSinceLastGate = 1;
        gate (numChannels, momentaryComplete, shortTermComplete);
    }
    else
    {
        ++binsSinceLastGate;
    }

    currentBin = (currentBin + 1) % binsIn3s;
    for (int ch = 0; ch < numChannels; ++ch)
        bins[(size_t) ch][(size_t) currentBin] = 0.0;
}

void Ebu128LoudnessMeter::gate (int numChannels, bool momentaryComplete, bool shortTermComplete) noexcept
{
    double block = 0.0;
    double shortTerm = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        block += channelWeighting[(size_t) ch] * average400ms[(size_t) ch];
        shortTerm += channelWeighting[(size_t) ch] * average3s[(size_t) ch];
    }

    // Integrated loudness from the 400 ms blocks: the absolute gate decides what sets the
    // relative gate; the histogram keeps everything down to -100 LUFS.
    if (momentaryComplete)
        gateBlock (block);
    // Loudness range from the 3 s values, 20 LU below their mean.
    if (shortTermComplete)
        gateShortTerm (shortTerm);
}

void Ebu128LoudnessMeter::gateBlock (double block) noexcept
{
    const auto blockLufs = toLufsUnbounded (block);
    if (blockLufs > -70.0)
    {
        ++gatedBlockCount;
        gatedEnergySum += block;
        relativeThreshold = 10.0 * std::log10 (gatedEnergySum / gatedBlockCount) - 10.691;
        if (configuration.exactGating)
        {
            keep (exactBlocks, block);
            exactFiguresStale = true;
        }
    }
    if (configuration.exactGating)
        return;

    if (blockLufs > -100.0)
        integratedHistogram.add (LoudnessHistogram::keyFor (blockLufs));
    updateIntegrated();
}

void Ebu128LoudnessMeter::gateShortTerm (double shortTerm) noexcept
{
    const auto shortTermLufsValue = toLufsUnbounded (shortTerm);
    if (shortTermLufsValue > -70.0)
    {
        ++rangeBlockCount;
        rangeEnergySum += shortTerm;
        rangeRelativeThreshold = 10.0 * std::log10 (rangeEnergySum / rangeBlockCount) - 20.691;
        if (configuration.exactGating)
        {
            keep (exactShortTerms, shortTerm);
            exactFiguresStale = true;
        }
    }
    if (configuration.exactGating)
        return;

    if (shortTermLufsValue > -100.0)
        rangeHistogram.add (LoudnessHistogram::keyFor (shortTermLufsValue));
    updateRange();
}

void Ebu128LoudnessMeter::keep (std::vector<double>& store, double energy) noexcept
{
    // Out of memory, the value is left out rather than ending the measurement: the figures then
    // miss it, while the relative gates still count it.
    try
    {
        store.push_back (energy);
    }
    catch (const std::bad_alloc&)
    {
    }
}

void Ebu128LoudnessMeter::computeExactFigures() const noexcept
{
    exactFiguresStale = false;

    // The relative gates come from the running sums, taken in the order of the programme, so
    // that the figures do not depend on when they are read (reading reorders the 3 s values).
    // Comparing energies rather than levels spares a logarithm per block: a level 10 LU below
    // the mean is a tenth of its energy.
    if (gatedBlockCount > 0)
    {
        const auto relativeGate = gatedEnergySum / gatedBlockCount * 0.1;
        double energy = 0.0;
        size_t count = 0;
        for (const auto block : exactBlocks)
            if (block > relativeGate)
            {
                energy += block;
                ++count;
            }
        if (count > 0)
            integratedLufs = toLufs (energy / (double) count);
    }

    // The range: the 3 s values above the relative gate 20 LU below their mean, from the 10th to
    // the 95th percentile, each the value of nearest rank, (n - 1) x p rounded.
    if (rangeBlockCount > 0)
    {
        const auto relativeGate = rangeEnergySum / rangeBlockCount * 0.01;
        const auto first = exactShortTerms.begin();
        const auto gated = std::partition (first, exactShortTerms.end(), [relativeGate] (double value) { return value > relativeGate; });
        const auto count = (size_t) (gated - first);
        if (count > 0)
        {
            const auto percentile = [&] (double fraction)
            {
                const auto rank = first + (std::ptrdiff_t) ((double) (count - 1) * fraction + 0.5);
                std::nth_element (first, rank, gated);
                return *rank;
            };
            rangeLowLufs = toLufs (percentile (0.1));
            rangeHighLufs = toLufs (percentile (0.95));
        }
    }
}

void Ebu128LoudnessMeter::updateIntegrated() noexcept
{
    const auto& histogram = integratedHistogram;
    if (histogram.isEmpty() || ! (histogram.getLargestKey() * 0.1 > relativeThreshold))
        return;

    const auto start = (int) (relativeThreshold * 10.0);
    long long count = 0;
    double energy = 0.0;
    for (auto key = histogram.firstKeyFrom (start); key != LoudnessHistogram::noKey; key = histogram.nextKeyAbove (key))
    {
        const auto n = histogram.countAt (key);
        count += n;
        energy += n * energyOfKey (key);
    }

    integratedLufs = count < 1 ? noMeasurement : (float) (10.0 * std::log10 (energy / (double) count) - 0.691);
}

void Ebu128LoudnessMeter::updateRange() noexcept
{
    const auto& histogram = rangeHistogram;
    if (histogram.isEmpty() || ! (histogram.getLargestKey() * 0.1 > rangeRelativeThreshold))
        return;

    const auto gateKey = histogram.firstKeyFrom ((int) (rangeRelativeThreshold * 10.0));
    if (gateKey == LoudnessHistogram::noKey)
        return;

    long long count = 0;
    for (auto key = gateKey; key != LoudnessHistogram::noKey; key = histogram.nextKeyAbove (key))
        count += histogram.countAt (key);

    // 10th percentile from below, 95th from above.
    auto low = gateKey;
    long long below = histogram.countAt (low);
    while ((double) count * 0.1 > (double) below)
    {
        low = histogram.nextKeyAbove (low);
        below += histogram.countAt (low);
    }

    auto high = histogram.getLargestKey();
    long long above = histogram.countAt (high);
    while ((double) count * 0.05 > (double) above)
    {
        high = histogram.nextKeyBelow (high);
        above += histogram.countAt (high);
    }

    rangeLowLufs = (float) (low * 0.1);
    rangeHighLufs = (float) (high * 0.1);
}
