#include "cli/LoudnessTarget.h"

#include "engine/Parameters.h"
#include "loudness/Ebu128LoudnessMeter.h"

namespace
{
    // Integrated loudness to the standard, as `palnor measure` reports it by default, so that
    // the report of the written file reads what the search aimed at.
    Ebu128LoudnessMeter makeMeter()
    {
        return Ebu128LoudnessMeter (LoudnessMeterConfiguration::standard());
    }

    double integratedLoudness (const Ebu128LoudnessMeter& meter)
    {
        return juce::jmax ((double) meter.getIntegratedLufs(), (double) Ebu128LoudnessMeter::noMeasurement);
    }

    // The ceiling the setting gives: its option, else its state's, else the default.
    float ceilingOf (const LimiterSetting& setting)
    {
        if (const auto given = setting.parameters.find (ParameterIds::ceiling); given != setting.parameters.end())
            return given->second;
        DynamicsAudioProcessor processor;
        LimiterRenderer::apply (setting, processor);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (ParameterIds::ceiling));
        return parameter->convertFrom0to1 (parameter->getValue());
    }
}

LoudnessTarget::LoudnessTarget (const juce::AudioBuffer<float>& programmeToLimit, double rate, int size)
    : programme (programmeToLimit), sampleRate (rate), blockSize (size)
{
    auto meter = makeMeter();
    meter.prepareToPlay (sampleRate, blockSize);
    for (int position = 0; position < programme.getNumSamples(); position += blockSize)
    {
        const auto frames = juce::jmin (blockSize, programme.getNumSamples() - position);
        meter.processBlock (juce::AudioBuffer<float> (const_cast<float* const*> (programme.getArrayOfReadPointers()),
                                                      programme.getNumChannels(), position, frames));
    }
    inputLoudness = integratedLoudness (meter);
}

ThresholdSearch::Result LoudnessTarget::find (double targetLufs, const LimiterSetting& setting, const Observer& observer) const
{
    // Unlimited, the output is the input less the threshold plus the ceiling.
    const auto firstGuess = (float) (inputLoudness + ceilingOf (setting) - targetLufs);

    int render = 0;
    auto meter = makeMeter();
    const ThresholdSearch search;
    return search.find (targetLufs, firstGuess, [&] (float threshold)
    {
        if (observer.renderStarted)
            observer.renderStarted (++render);
        auto trial = setting;
        trial.parameters[ParameterIds::threshold] = threshold;
        meter.prepareToPlay (sampleRate, blockSize);
        meter.reset();
        LimiterRenderer::renderProgramme (programme, sampleRate, trial, blockSize, [&] (juce::AudioBuffer<float>& block, int frames, double fraction)
        {
            meter.processBlock (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), block.getNumChannels(), frames));
            if (observer.advanced)
                observer.advanced (fraction, frames);
            return true;
        });
        return integratedLoudness (meter);
    });
}
