#include "engine/DynamicsAudioProcessor.h"

#include "engine/Parameters.h"
#include "engine/PluginState.h"

#include "engine/Float4.h"
#include "engine/Tanh.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // Order in which the processor listens to its own parameters.
    const char* const listenedParameters[] = {
        ParameterIds::activation, ParameterIds::release, ParameterIds::stereoLink, ParameterIds::peakLink,
        ParameterIds::threshold, ParameterIds::ceiling, ParameterIds::tubeType, ParameterIds::tubeMakeup
    };

    float decibelsToGain (float decibels) noexcept
    {
        return (float) std::pow (10.0, (double) decibels / 20.0);
    }
}

DynamicsAudioProcessor::DynamicsAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, &undoManager, stateTreeType, createParameterLayout())
{
    for (auto* id : listenedParameters)
        valueTreeState.addParameterListener (id, this);

    loudnessEngine.reset();
    momentaryLoudness.store (noMeasurement);
    shortTermLoudness.store (noMeasurement);
    integratedLoudness.store (noMeasurement);
    loudnessRange.store (noMeasurement);
}

DynamicsAudioProcessor::~DynamicsAudioProcessor()
{
    for (auto* id : listenedParameters)
        valueTreeState.removeParameterListener (id, this);
}

const juce::String DynamicsAudioProcessor::getName() const
{
    return "Palnor Limiter";
}

bool DynamicsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void DynamicsAudioProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    // A host may set a parameter to NaN or an infinity; the signal path keeps its last values.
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

void DynamicsAudioProcessor::updateMakeupGain() noexcept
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

void DynamicsAudioProcessor::updateReleaseCoefficients() noexcept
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
void DynamicsAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Always prepared for 512: the engine measures blocks of any length the host sends.
    loudnessEngine.prepareToPlay (sampleRate, 512);
    loudnessEngine.reset();
    integratedLoudness.store (noMeasurement);
    loudnessRange.store (noMeasurement);
    momentaryLoudness.store (noMeasurement);
    shortTermLoudness.store (noMeasurement);

    {
        const std::lock_guard<std::mutex> lock (viewLinkMutex);
        if (loudnessView != nullptr)
            loudnessView->prepareToPlay (sampleRate, samplesPerBlock);
        if (waveView != nullptr)
            waveView->prepareToPlay (sampleRate, samplesPerBlock);
    }

    updateReleaseCoefficients();
}

void DynamicsAudioProcessor::setViewLinks (BlockProcessor* loudness, BlockProcessor* wave)
{
    const std::lock_guard<std::mutex> lock (viewLinkMutex);
    loudnessView = loudness;
    waveView = wave;
}

BlockProcessor* DynamicsAudioProcessor::getLoudnessView() const
{
    const std::lock_guard<std::mutex> lock (viewLinkMutex);
    return loudnessView;
}

BlockProcessor* DynamicsAudioProcessor::getWaveView() const
{
    const std::lock_guard<std::mutex> lock (viewLinkMutex);
    return waveView;
}

//==============================================================================
void DynamicsAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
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
        return;

    applyLimiter (buffer);
    loudnessEngine.processBlock (buffer);
    publishLoudness();
    processedBlocks.store (processedBlocks.load (relaxed) + 1);
}

namespace
{
    using simd::float4;
    using simd::int4;

    // What stays fixed for one block of the limiter loop.
    struct LimiterSettings
    {
        float inverseThreshold, peakLink, stereoLink, mix, ceiling, makeup;
        float4 release; // per follower: positive left, negative left, positive right, negative right
    };

    // What the loop carries from sample to sample, lanes as above: the envelopes (units of the
    // threshold), the running maxima of the divisors and the output peaks (lanes 0 and 2).
    struct LimiterState
    {
        float4 envelopes, divisorMaxima, peaks;
    };

    enum class Curve { off, single, dual, squared };

    constexpr auto largestFloat = std::numeric_limits<float>::max();

    // Lanes 0 and 2 carry the two channels (1 and 3 repeat them): the curve is computed once
    // per channel.
    template <Curve curve>
    inline float4 saturate (float4 x) noexcept
    {
        const auto t = simd::tanhOfEvenLanes (x);
        if constexpr (curve == Curve::dual)
            return simd::tanhOfEvenLanes (t);
        else if constexpr (curve == Curve::squared)
            return t * t;
        else
            return t;
    }

    // The limiter's per-sample arithmetic, with the four followers side by side in one vector
    // and every choice made by a select, not a branch. Each lane computes exactly what the
    // scalar formulation computes for its follower:
    //   input    = max (+x or -x, 0)
    //   envelope = input when input > envelope (instant attack), else input + release * (envelope - input)
    //   mix      = envelope * (1 - peakLink) + max (positive, negative of the channel) * peakLink
    //   g        = mix * (1 - stereoLink) + max (same kind of both channels) * stereoLink
    // and a sample is divided by the g of its own sign when g > 1 (by 1 otherwise).
    template <bool stereo, Curve curve>
    LimiterState runLimiter (float* left, float* right, int numSamples, const LimiterSettings& s, LimiterState state) noexcept
    {
        const auto inv = simd::broadcast (s.inverseThreshold);
        const auto pl = simd::broadcast (s.peakLink);
        const auto oneMinusPl = simd::broadcast (1.0f - s.peakLink);
        const auto sl = simd::broadcast (s.stereoLink);
        const auto oneMinusSl = simd::broadcast (1.0f - s.stereoLink);
        const auto mix = simd::broadcast (s.mix);
        const auto oneMinusMix = simd::broadcast (1.0f - s.mix);
        const auto makeup = simd::broadcast (s.makeup);
        const auto ceiling = simd::broadcast (s.ceiling);
        const auto one = simd::broadcast (1.0f);
        const auto zero = simd::broadcast (0.0f);
        const auto largest = simd::broadcast (largestFloat);
        const auto infinity = simd::broadcast (std::numeric_limits<float>::infinity());
        const int4 negativeLanes { 0, -1, 0, -1 };

        auto env = state.envelopes;
        auto divisorMax = state.divisorMaxima;
        auto peaks = state.peaks;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto l = left[i];
            const auto r = stereo ? right[i] : l;

            // Normalised samples, each twice: {xL, xL, xR, xR}. A sample that is not finite
            // (from the host, or the threshold gain overflowing it) enters as silence.
            auto x = float4 { l, l, r, r } * inv;
            x = simd::select (simd::abs (x) < infinity, x, zero);

            // With a falling or equal input, input + release * (envelope - input) is at least the
            // input; with a rising one it is below it, and the input wins. Taking the larger of the
            // two is thus exactly the select of the coefficient, one operation shorter.
            const auto input = simd::maxOf (simd::negateOddLanes (x), zero);
            env = simd::maxOf (input + s.release * (env - input), input);

            const auto channelMax = simd::shuffle<0, 0, 2, 2> (simd::maxOf (env, simd::shuffle<1, 0, 3, 2> (env)));
            // a * (1 - link) + b * link with 0 <= a <= b <= the largest float never rounds past b's
            // float range (checked for every float link in [0, 1]), so neither mix overflows.
            const auto mixes = env * oneMinusPl + channelMax * pl;
            const auto kindMax = simd::shuffle<0, 1, 0, 1> (simd::maxOf (mixes, simd::shuffle<2, 3, 0, 1> (mixes)));
            const auto g = mixes * oneMinusSl + kindMax * sl;

            auto y = x;
            if constexpr (curve != Curve::off)
            {
                // Far beyond any real audio the exaggerated curve overflows; it saturates at the
                // largest float instead, so that the division still brings it down.
                y = (x * oneMinusMix + saturate<curve> (x) * mix) * makeup;
                y = simd::maxOf (simd::minOf (y, largest), -largest);
            }

            // Lanes 0 and 2 carry the channel's sample when it is positive, lanes 1 and 3 when not.
            const auto own = simd::exclusiveOr (y > zero, negativeLanes);
            const auto divisor = simd::maxOf (one, g); // g > 1 ? g : 1
            // max (running, 0) leaves a running maximum (never below +0) as it is, so the lanes
            // of the other sign offer 0.
            divisorMax = simd::maxOf (divisorMax, (float4) (own & (int4) divisor));

            const auto chosen = own & (int4) (y / divisor);
            const auto out = (float4) (chosen | (int4) simd::shuffle<1, 0, 3, 2> ((float4) chosen)) * ceiling;

            left[i] = out[0];
            if constexpr (stereo)
                right[i] = out[2];
            peaks = simd::maxOf (peaks, simd::abs (out));
        }

        return { env, divisorMax, peaks };
    }

    template <bool stereo>
    LimiterState runLimiterWithCurve (Curve curve, float* left, float* right, int numSamples,
                                      const LimiterSettings& s, LimiterState state) noexcept
    {
        switch (curve)
        {
            case Curve::off:     return runLimiter<stereo, Curve::off> (left, right, numSamples, s, state);
            case Curve::single:  return runLimiter<stereo, Curve::single> (left, right, numSamples, s, state);
            case Curve::dual:    return runLimiter<stereo, Curve::dual> (left, right, numSamples, s, state);
            case Curve::squared: return runLimiter<stereo, Curve::squared> (left, right, numSamples, s, state);
        }
        return state;
    }
}

void DynamicsAudioProcessor::applyLimiter (juce::AudioBuffer<float>& buffer) noexcept
{
    LimiterSettings settings;
    settings.inverseThreshold = inverseThreshold.load (relaxed);
    settings.peakLink = peakLinkAmount.load (relaxed);
    settings.stereoLink = stereoLinkAmount.load (relaxed);
    settings.mix = tubeMix.load (relaxed);
    settings.ceiling = ceilingGain.load (relaxed);
    settings.makeup = makeupGain.load (relaxed);
    for (int k = 0; k < 4; ++k)
    {
        settings.release[k] = envelopes[(size_t) k].releaseCoefficient.load (relaxed);
    }

    const auto type = tubeType.load (relaxed);
    const auto curve = ! (settings.mix > 0.0f) ? Curve::off
                     : type == 1.0f            ? Curve::dual
                     : type == 2.0f            ? Curve::squared
                                               : Curve::single;

    LimiterState state;
    for (int k = 0; k < 4; ++k)
        state.envelopes[k] = envelopes[(size_t) k].envelope;
    state.divisorMaxima = simd::broadcast (0.0f);
    state.peaks = simd::broadcast (0.0f);

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = numChannels > 0 ? buffer.getNumSamples() : 0;
    auto* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    state = right != nullptr ? runLimiterWithCurve<true> (curve, left, right, numSamples, settings, state)
                             : runLimiterWithCurve<false> (curve, left, left, numSamples, settings, state);

    for (int k = 0; k < 4; ++k)
        envelopes[(size_t) k].envelope = state.envelopes[k];

    outputPeakLeft.store (state.peaks[0]);
    outputPeakRight.store (state.peaks[2]);
    divisorPosLeft.store (state.divisorMaxima[0]);
    divisorNegLeft.store (state.divisorMaxima[1]);
    divisorPosRight.store (state.divisorMaxima[2]);
    divisorNegRight.store (state.divisorMaxima[3]);
}

void DynamicsAudioProcessor::publishLoudness() noexcept
{
    const auto floored = [] (float value) { return juce::jmax (value, noMeasurement); };

    // After a reset both bounds are -300, so the range reads 0 rather than -300.
    loudnessRange.store (floored (loudnessEngine.getRangeHighLufs() - loudnessEngine.getRangeLowLufs()));
    momentaryLoudness.store (floored (loudnessEngine.getMomentaryLufs()));
    shortTermLoudness.store (floored (loudnessEngine.getShortTermLufs()));
    integratedLoudness.store (floored (loudnessEngine.getIntegratedLufs()));
}

//==============================================================================
void DynamicsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    PluginState::writeChunk (valueTreeState, destData);
}

void DynamicsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginState::readChunk (valueTreeState, data, sizeInBytes);
}
