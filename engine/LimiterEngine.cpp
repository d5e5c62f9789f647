#include "engine/LimiterEngine.h"

#include "engine/LimiterPasses.h"
#include "engine/ParameterTable.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Values published for the GUI: each is read on its own, and release order makes every one
    // of them visible to a view that sees the block count stored after them, without the full
    // fence of a sequentially consistent store in every block.
    constexpr auto published = std::memory_order_release;

    float decibelsToGain (float decibels) noexcept
    {
        return (float) std::pow (10.0, (double) decibels / 20.0);
    }
}

LimiterEngine::LimiterEngine()
    : oversampler (std::make_unique<SaturationOversampler>())
{
    loudnessEngine.reset();
}

LimiterEngine::~LimiterEngine() = default;

//==============================================================================
void LimiterEngine::setParameter (const juce::String& parameterID, float value) noexcept
{
    if (! std::isfinite (value))
        return;

    if (parameterID == ParameterIds::activation)
    {
        tubeMix.store (value / 100.0f);
        updateMakeupGain();
    }
    else if (parameterID == ParameterIds::tubeType)
    {
        tubeType.store (value);
        updateMakeupGain();
    }
    else if (parameterID == ParameterIds::tubeMakeup)
    {
        tubeMakeupSwitch.store (value);
        updateMakeupGain();
    }
    else if (parameterID == ParameterIds::release)
    {
        releaseMs.store (value);
        updateReleaseCoefficients();
    }
    else if (parameterID == ParameterIds::stereoLink)
    {
        stereoLinkAmount.store (value / 100.0f, relaxed);
    }
    else if (parameterID == ParameterIds::peakLink)
    {
        peakLinkAmount.store (value / 100.0f, relaxed);
    }
    else if (parameterID == ParameterIds::threshold)
    {
        const auto gain = decibelsToGain (value);
        thresholdGain.store (gain, relaxed);
        inverseThreshold.store (1.0f / gain, relaxed);
    }
    else if (parameterID == ParameterIds::ceiling)
    {
        ceilingGain.store (decibelsToGain (value), relaxed);
    }
    else if (parameterID == ParameterIds::truePeak)
    {
        truePeakOn.store (value > 0.5f);
    }
    else if (parameterID == ParameterIds::oversampling)
    {
        oversamplingChoice.store (juce::jlimit (0, oversamplingChoices.size() - 1, (int) std::lround (value)));
    }
}

int LimiterEngine::getLatencySamples() const noexcept
{
    const auto oversampling = SaturationOversampler::latencyFor ((SaturationOversampler::Factor) oversamplingChoice.load());
    return (truePeakOn.load() ? truePeakLatency.load() : 0) + oversampling;
}

// Parameter callbacks can run on two threads at once (automation on the audio thread, the GUI
// or a state load on another), and preparation rewrites the release coefficients too. A derived
// value computed from stale inputs could then be stored last and stay wrong until the next
// change, so each writer checks after its store that its inputs are still current and computes
// again if not: the last store then always reflects the latest inputs. Each repeat needs another
// change in between, so a few rounds are plenty.
namespace
{
    constexpr int derivedValueRounds = 4;
}

void LimiterEngine::updateMakeupGain() noexcept
{
    for (int round = 0; round < derivedValueRounds; ++round)
    {
        const auto on = tubeMakeupSwitch.load();
        const auto mix = tubeMix.load();
        const auto type = tubeType.load();

        if (on > 0.5f)
        {
            const auto curveGain = type == 1.0f ? doubleTanhMakeup : singleTanhMakeup;
            makeupGain.store ((mix * curveGain + (1.0f - mix)) * 0.986f);
        }
        else
        {
            makeupGain.store (1.0f);
        }

        if (on == tubeMakeupSwitch.load() && mix == tubeMix.load() && type == tubeType.load())
            return;
    }
}

void LimiterEngine::updateReleaseCoefficients() noexcept
{
    for (int round = 0; round < derivedValueRounds; ++round)
    {
        const auto milliseconds = releaseMs.load();
        const auto coefficient = EnvelopeFollower::releaseCoefficientFor (milliseconds);
        for (auto& follower : envelopes)
            follower.releaseCoefficient.store (coefficient);

        if (milliseconds == releaseMs.load())
            return;
    }
}

//==============================================================================
void LimiterEngine::prepare (double sampleRate)
{
    // Always prepared for 512: the meter measures blocks of any length the host sends.
    loudnessEngine.prepareToPlay (sampleRate, 512);
    loudnessEngine.reset();
    integratedLoudness.store (noMeasurement);
    loudnessRange.store (noMeasurement);
    momentaryLoudness.store (noMeasurement);
    shortTermLoudness.store (noMeasurement);

    updateReleaseCoefficients();

    truePeakLimiter.prepare (sampleRate);
    truePeakWasOn = false;
    truePeakLatency.store (truePeakLimiter.getLatencySamples());
    oversampler->reset();
    oversamplingWas = (SaturationOversampler::Factor) oversamplingChoice.load();
}

//==============================================================================
void LimiterEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // Served before anything else, so that a reset asked for while bypassed is not held back.
    if (resetLoudnessRequested.load())
    {
        loudnessEngine.reset();
        resetLoudnessRequested.store (false);
    }

    // Flush-to-zero and denormals-are-zero for the whole call, restored on every way out: the
    // decaying envelopes must not slow down through denormal numbers.
    const juce::ScopedNoDenormals noDenormals;

    if (bypassed.load())
    {
        // The host still compensates the latency of True Peak and of the oversampling, so the
        // bypassed signal keeps it: the stages with no ceiling and no curve are their delays alone.
        const auto numChannels = buffer.getNumChannels();
        const auto factor = followOversampling();
        if (numChannels > 0)
        {
            auto* left = buffer.getWritePointer (0);
            auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
            // A host's non-finite sample would stay in the delays' and the true-peak stage's
            // memory and come out after the bypass ends: it goes through them as silence.
            if (factor != SaturationOversampler::Factor::off || truePeakOn.load (relaxed))
                for (auto* channel : { left, right })
                    if (channel != nullptr)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            if (! std::isfinite (channel[i]))
                                channel[i] = 0.0f;
            if (factor != SaturationOversampler::Factor::off)
                oversampler->delay (factor, left, right, buffer.getNumSamples());
            applyTruePeak (left, right, buffer.getNumSamples(), std::numeric_limits<float>::infinity(), 0.0f);
        }
        return;
    }

    applyLimiter (buffer);
    loudnessEngine.processBlock (buffer);
    publishLoudness();
    processedBlocks.store (processedBlocks.load (relaxed) + 1, published);
}

void LimiterEngine::applyLimiter (juce::AudioBuffer<float>& buffer) noexcept
{
    limiter::Settings settings;
    settings.inverseThreshold = inverseThreshold.load (relaxed);
    settings.peakLink = peakLinkAmount.load (relaxed);
    settings.stereoLink = stereoLinkAmount.load (relaxed);
    settings.mix = tubeMix.load (relaxed);
    settings.ceiling = ceilingGain.load (relaxed);
    settings.makeup = makeupGain.load (relaxed);
    for (int k = 0; k < 4; ++k)
        settings.release[k] = envelopes[(size_t) k].releaseCoefficient.load (relaxed);

    using limiter::Curve;
    const auto type = tubeType.load (relaxed);
    const auto curve = ! (settings.mix > 0.0f) ? Curve::off
                     : type == 1.0f            ? Curve::dual
                     : type == 2.0f            ? Curve::squared
                                               : Curve::single;

    limiter::State state;
    for (int k = 0; k < 4; ++k)
        state.envelopes[k] = envelopes[(size_t) k].envelope;
    state.divisorMaxima = simd::broadcast (0.0f);
    state.peaks = simd::broadcast (0.0f);

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = numChannels > 0 ? buffer.getNumSamples() : 0;
    auto* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    const auto factor = followOversampling();
    if (factor == SaturationOversampler::Factor::off)
        state = limiter::process (curve, left, right, numSamples, settings, state, limiter::fastestInstructionSet());
    else
        state = oversampler->process (factor, curve, left, right, numSamples, settings, state, limiter::fastestInstructionSet());

    // Last, after the ceiling gain and the saturation: only this stage knows what lies between
    // the samples.
    // While it is on, the meters' peaks are its true peaks.
    if (applyTruePeak (left, right, numSamples, settings.ceiling, settings.release[0]))
    {
        const auto& truePeaks = truePeakLimiter.getLastTruePeaks();
        state.peaks = simd::float4 { truePeaks[0], truePeaks[0], truePeaks[1], truePeaks[1] };
    }

    for (int k = 0; k < 4; ++k)
        envelopes[(size_t) k].envelope = state.envelopes[k];

    outputPeakLeft.store (state.peaks[0], published);
    outputPeakRight.store (state.peaks[2], published);
    divisorPosLeft.store (state.divisorMaxima[0], published);
    divisorNegLeft.store (state.divisorMaxima[1], published);
    divisorPosRight.store (state.divisorMaxima[2], published);
    divisorNegRight.store (state.divisorMaxima[3], published);
}

bool LimiterEngine::applyTruePeak (float* left, float* right, int numSamples, float ceiling, float release) noexcept
{
    const auto on = truePeakOn.load (relaxed);
    const auto switchedOn = on && ! truePeakWasOn;
    truePeakWasOn = on;
    if (! on)
        return false;

    // It starts from silence when switched on, as after preparation.
    if (switchedOn)
        truePeakLimiter.reset();
    truePeakLimiter.process (left, right, numSamples, ceiling, release);
    return true;
}

SaturationOversampler::Factor LimiterEngine::followOversampling() noexcept
{
    const auto factor = (SaturationOversampler::Factor) oversamplingChoice.load (relaxed);
    if (factor != oversamplingWas)
    {
        oversampler->reset();
        oversamplingWas = factor;
    }
    return factor;
}

void LimiterEngine::publishLoudness() noexcept
{
    const auto floored = [] (float value) { return juce::jmax (value, noMeasurement); };

    // After a reset both bounds are -300, so the range reads 0 rather than -300.
    loudnessRange.store (floored (loudnessEngine.getRangeHighLufs() - loudnessEngine.getRangeLowLufs()), published);
    momentaryLoudness.store (floored (loudnessEngine.getMomentaryLufs()), published);
    shortTermLoudness.store (floored (loudnessEngine.getShortTermLufs()), published);
    integratedLoudness.store (floored (loudnessEngine.getIntegratedLufs()), published);
}
