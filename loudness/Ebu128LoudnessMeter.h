#pragma once

#include "loudness/LoudnessHistogram.h"
#include "loudness/SecondOrderIIRFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// How the loudness engine lays its windows: two designs share one engine.
struct LoudnessMeterConfiguration
{
    // Bins per second wanted. Where bins of this length would not hold whole samples, the
    // smallest multiple of 10 above it that divides the rate is taken (up to half the rate), and
    // `fallbackBinsPerSecond` where none does (bins then hold the rate's share rounded down).
    int binsPerSecond = 20;
    int fallbackBinsPerSecond = 10;

    // Publish momentary and short-term loudness, and count them into the integrated loudness
    // and the range, only once their window holds audio throughout. Off, they are published
    // from the first bin on, the missing part counting as silence.
    bool completeWindowsOnly = false;

    // Integrated loudness and range from the energy of every block that passes the absolute gate,
    // kept for the whole measurement, rather than from histograms of 0.1 LU classes. Exact, but
    // the store grows with the programme (about 0.6 MB per hour) and each reading goes over it,
    // which an audio thread cannot afford; a display has no use for the hundredths anyway.
    bool exactGating = false;

    // The K-weighting at rates other than 48 kHz, where both ways give the defining coefficients.
    // Off, its high-pass keeps its 48 kHz passband gain at every rate. On, it keeps its numerator
    // (1, -2, 1), as libebur128 and ffmpeg's ebur128 derive it, whose gain rises as the rate falls
    // (+0.21 dB at 8 kHz, +0.05 dB at 22.05 kHz, -0.03 dB at 192 kHz): the figures then agree
    // with theirs at every rate.
    bool highPassKeepsItsNumerator = false;

    // The plug-in's meter: a display that moves from the first 50 ms, in 50 ms steps.
    static LoudnessMeterConfiguration liveDisplay() { return {}; }

    // ITU-R BS.1770-4 and EBU Tech 3341/3342 for measuring a programme: complete windows only,
    // a grid of 5 ms or finer, so that the momentary maximum of a 400 ms burst that starts
    // anywhere reads within 0.03 LU of its true value, exact gating, and the K-weighting the
    // reference tools use.
    static LoudnessMeterConfiguration standard() { return { 200, 200, true, true, true }; }
};

// Loudness after EBU R128 / ITU-R BS.1770 for up to two channels: momentary (400 ms),
// short-term (3 s), gated integrated loudness and loudness range.
//
// The audio is K-weighted, squared and summed into short bins (50 ms at the common rates in the
// live design, 5 ms in the standard one); a ring per channel keeps the last 3 s of bins, and the
// windows slide in whole bins. Every 100 ms a 400 ms block is taken for the integrated loudness
// and a 3 s value for the range. The live design keeps them as histograms in 0.1 LU classes and
// updates its figures at once; with exact gating they are kept as they are and the figures are
// worked out when read.
//
// No locks: one thread at a time. `prepareToPlay` and `reset` from the owner's preparation,
// `processBlock`, `reset` and the readings on the audio thread. After `prepareToPlay` nothing
// here allocates, except the store of blocks with exact gating (never on an audio thread).
class Ebu128LoudnessMeter
{
public:
    // Any thread; ready for 44.1 kHz.
    explicit Ebu128LoudnessMeter (const LoudnessMeterConfiguration& = LoudnessMeterConfiguration::liveDisplay());

    // Preparing thread. Builds the bin grid for the rate, clears the filter states and resets.
    // Blocks of any length may follow: longer ones are measured in pieces of `blockSize`, which
    // gives the same result as measuring them whole. The last two arguments are accepted for
    // callers that pass their channel layout; each block's own channel count is what counts.
    void prepareToPlay (double sampleRate, int blockSize, int numInputChannels = 2, int numOutputChannels = 2);

    // Audio or preparing thread. Starts a new measurement. The grid position, the part of the
    // bin being filled and the filter states stay: the open bin simply continues (and counts as
    // a whole bin for the complete windows of the standard design).
    void reset() noexcept;

    // Audio thread. Measures channels 0 and 1 of a block of any length; the buffer is not
    // changed. A mono block measures one channel.
    void processBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, after `processBlock`. LUFS, -300 when there is no measurement. With exact
    // gating, the first reading of the integrated loudness or the range after new blocks goes
    // over all the blocks kept (about 36,000 per hour of programme).
    float getMomentaryLufs() const noexcept { return momentaryLufs; }
    float getShortTermLufs() const noexcept { return shortTermLufs; }
    float getIntegratedLufs() const noexcept { settleExactFigures(); return integratedLufs; }
    float getRangeLowLufs() const noexcept { settleExactFigures(); return rangeLowLufs; }
    float getRangeHighLufs() const noexcept { settleExactFigures(); return rangeHighLufs; }
    float getLoudnessRange() const noexcept { settleExactFigures(); return rangeHighLufs - rangeLowLufs; }

    // The grid and the position in it, for callers that need to know when values change.
    int getSamplesPerBin() const noexcept { return samplesPerBin; }
    int getBinsIn3s() const noexcept { return binsIn3s; }
    int getBinsIn400ms() const noexcept { return binsIn400ms; }
    int getBinsIn100ms() const noexcept { return binsIn100ms; }
    int getCurrentBin() const noexcept { return currentBin; }
    int getSamplesInCurrentBin() const noexcept { return samplesInCurrentBin; }

    const LoudnessMeterConfiguration& getConfiguration() const noexcept { return configuration; }

    // The live design's classes; empty with exact gating.
    const LoudnessHistogram& getIntegratedHistogram() const noexcept { return integratedHistogram; }
    const LoudnessHistogram& getRangeHistogram() const noexcept { return rangeHistogram; }

    static constexpr float noMeasurement = -300.0f;

private:
    static constexpr int numChannelSlots = 2;

    void measure (const juce::AudioBuffer<float>& buffer, int numChannels, int start, int numSamples) noexcept;
    void addToCurrentBin (int numChannels, const std::array<const float*, numChannelSlots>& channels, int numSamples) noexcept;
    void finishCascade() noexcept;
    void completeBin (int numChannels) noexcept;
    void gate (int numChannels, bool momentaryComplete, bool shortTermComplete) noexcept;
    void gateBlock (double block) noexcept;
    void gateShortTerm (double shortTerm) noexcept;
    void updateIntegrated() noexcept;
    void updateRange() noexcept;
    static void keep (std::vector<double>& store, double energy) noexcept;
    void settleExactFigures() const noexcept
    {
        if (exactFiguresStale)
            computeExactFigures();
    }
    void computeExactFigures() const noexcept;

    LoudnessMeterConfiguration configuration;

    juce::AudioBuffer<float> workBuffer { numChannelSlots, 2048 };
    SecondOrderIIRFilter preFilter { KWeighting::preFilter };
    SecondOrderIIRFilter highPassFilter;
    // The K-weighting's last few samples between its stages, carried from block to block inside
    // a bin and finished before the bin is read.
    SecondOrderIIRFilter::CascadeTail cascadeTail;

    int binsIn3s = 0;
    int samplesPerBin = 0;
    int samplesIn3s = 0;
    int binsIn400ms = 0;
    int samplesIn400ms = 0;
    int binsIn100ms = 0;
    int binsSinceLastGate = 1;
    // Bins completed since the reset, counted up to a whole 3 s window.
    int binsSinceReset = 0;

    std::array<std::vector<double>, numChannelSlots> bins;
    int currentBin = 0;
    int samplesInCurrentBin = 0;

    std::array<double, numChannelSlots> average3s {};
    std::array<double, numChannelSlots> average400ms {};
    std::array<double, numChannelSlots> channelWeighting { 1.0, 1.0 };

    int gatedBlockCount = 0;
    double gatedEnergySum = 0.0;
    double relativeThreshold = -70.0;

    int rangeBlockCount = 0;
    double rangeEnergySum = 0.0;
    double rangeRelativeThreshold = -70.0;

    LoudnessHistogram integratedHistogram;
    LoudnessHistogram rangeHistogram;

    // Exact gating: the energies of the blocks and 3 s values above the absolute gate (their
    // running sums and counts above set the relative gates), and whether the figures still have
    // to be worked out from them. Reading the range reorders the 3 s values, whose order does not
    // matter.
    std::vector<double> exactBlocks;
    mutable std::vector<double> exactShortTerms;
    mutable bool exactFiguresStale = false;

    float momentaryLufs = noMeasurement;
    float shortTermLufs = noMeasurement;
    // Worked out when read with exact gating.
    mutable float integratedLufs = noMeasurement;
    mutable float rangeLowLufs = noMeasurement;
    mutable float rangeHighLufs = noMeasurement;

    JUCE_LEAK_DETECTOR (Ebu128LoudnessMeter)
};
