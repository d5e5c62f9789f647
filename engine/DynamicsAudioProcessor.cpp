#include "engine/DynamicsAudioProcessor.h"

#include "engine/Parameters.h"
#include "engine/PluginState.h"

#include <cmath>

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

    // A normalised sample that is not finite (NaN or infinity from the host, or an overflow of
    // the threshold gain) would stay in the envelope followers for good; it enters as silence.
    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // Saturation per tube type: 1 doubles the tanh, 2 squares it (never negative); every other
    // type is the single tanh.
    inline float saturate (float x, float type) noexcept
    {
        auto s = std::tanh (x);
        if (type == 1.0f)
            return std::tanh (s);
        if (type == 2.0f)
            return s * s;
        return s;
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

    const auto pl = peakLinkAmount.load (relaxed);
    const auto sl = stereoLinkAmount.load (relaxed);
    const auto inv = inverseThreshold.load (relaxed);
    const auto mix = tubeMix.load (relaxed);
    const auto type = tubeType.load (relaxed);
    const auto ceil = ceilingGain.load (relaxed);
    const auto makeup = makeupGain.load (relaxed);

    // Running maxima of the divisors (positive/non-positive, left/right) and of the output.
    float dPL = 0.0f, dNL = 0.0f, dPR = 0.0f, dNR = 0.0f;
    float pkL = 0.0f, pkR = 0.0f;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = numChannels > 0 ? buffer.getNumSamples() : 0;
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // State: the four envelopes, in units of the threshold (1.0 = at threshold).
    float envPL = envelopes[positiveLeft].envelope;
    float envNL = envelopes[negativeLeft].envelope;
    float envPR = envelopes[positiveRight].envelope;
    float envNR = envelopes[negativeRight].envelope;

    const auto follow = [] (float& envelope, const EnvelopeFollower& follower, float input) noexcept
    {
        const auto c = input > envelope ? follower.attackCoefficient
                                        : follower.releaseCoefficient.load (relaxed);
        envelope = input + c * (envelope - input);
    };

    const auto limit = [sl] (float y, float posMix, float negMix, float posMax, float negMax,
                             float& dPos, float& dNeg) noexcept
    {
        const bool positive = y > 0.0f;
        const auto g = positive ? posMix * (1.0f - sl) + posMax * sl
                                : negMix * (1.0f - sl) + negMax * sl;
        auto& runningMax = positive ? dPos : dNeg;
        if (g > 1.0f)
        {
            y = y / g;
            runningMax = juce::jmax (runningMax, g);
        }
        else
        {
            runningMax = juce::jmax (runningMax, 1.0f);
        }
        return y;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = finiteOrSilence (left[i] * inv);
        const auto xR = right != nullptr ? finiteOrSilence (right[i] * inv) : xL;

        follow (envPL, envelopes[positiveLeft], juce::jmax (xL, 0.0f));
        follow (envNL, envelopes[negativeLeft], juce::jmax (-xL, 0.0f));
        follow (envPR, envelopes[positiveRight], juce::jmax (xR, 0.0f));
        follow (envNR, envelopes[negativeRight], juce::jmax (-xR, 0.0f));

        const auto mL = juce::jmax (envPL, envNL);
        const auto posMixL = envPL * (1.0f - pl) + mL * pl;
        const auto negMixL = envNL * (1.0f - pl) + mL * pl;
        const auto mR = juce::jmax (envPR, envNR);
        const auto posMixR = envPR * (1.0f - pl) + mR * pl;
        const auto negMixR = envNR * (1.0f - pl) + mR * pl;

        const auto posMax = juce::jmax (posMixL, posMixR);
        const auto negMax = juce::jmax (negMixL, negMixR);

        auto yL = xL;
        auto yR = xR;
        if (mix > 0.0f)
        {
            yL = (xL * (1.0f - mix) + saturate (xL, type) * mix) * makeup;
            yR = (xR * (1.0f - mix) + saturate (xR, type) * mix) * makeup;
        }

        const auto outL = limit (yL, posMixL, negMixL, posMax, negMax, dPL, dNL) * ceil;
        const auto outR = limit (yR, posMixR, negMixR, posMax, negMax, dPR, dNR) * ceil;

        left[i] = outL;
        if (right != nullptr)
            right[i] = outR;

        pkL = juce::jmax (pkL, std::abs (outL));
        pkR = juce::jmax (pkR, std::abs (outR));
    }

    envelopes[positiveLeft].envelope = envPL;
    envelopes[negativeLeft].envelope = envNL;
    envelopes[positiveRight].envelope = envPR;
    envelopes[negativeRight].envelope = envNR;

    outputPeakLeft.store (pkL);
    outputPeakRight.store (pkR);
    divisorPosLeft.store (dPL);
    divisorNegLeft.store (dNL);
    divisorPosRight.store (dPR);
    divisorNegRight.store (dNR);

    loudnessEngine.processBlock (buffer);
    publishLoudness();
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
