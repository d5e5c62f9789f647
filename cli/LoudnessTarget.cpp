#include "cli/LoudnessTarget.h"

#include "loudness/Ebu128LoudnessMeter.h"
#include "loudness/ProgrammeMeasurement.h"
#include "engine/ParameterTable.h"

#include <cmath>

namespace
{
    // The threshold's and the ceiling's range and grid, as the plug-in has them.
    constexpr float lowest = -15.0f, highest = 6.0f, step = 0.1f;

    float onGridAtOrAbove (double decibels)
    {
        return (float) juce::jlimit ((double) lowest, (double) highest, std::ceil (decibels / step - 1.0e-6) * step);
    }

    float nearestOnGrid (double decibels)
    {
        return (float) juce::jlimit ((double) lowest, (double) highest, std::round (decibels / step) * step);
    }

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

    // A parameter's value in the setting: its option, else its state's, else the default.
    float valueOf (const LimiterSetting& setting, const char* id)
    {
        if (const auto given = setting.parameters.find (id); given != setting.parameters.end())
            return given->second;
        juce::String refusal;
        const auto values = LimiterRenderer::valuesOf (setting, refusal);
        return values[(size_t) (findParameter (id) - parameterTable().data())];
    }

    LimiterSetting with (LimiterSetting setting, float threshold, float ceiling)
    {
        setting.parameters[ParameterIds::threshold] = threshold;
        setting.parameters[ParameterIds::ceiling] = ceiling;
        return setting;
    }
}

LoudnessTarget::LoudnessTarget (ProgrammeSource& source, int size)
    : programme (source), blockSize (size)
{
    ProgrammeMeasurement measurement (LoudnessMeterConfiguration::standard(), programme.getSampleRate());
    programme.play (blockSize, [&] (juce::AudioBuffer<float>& block, int frames)
    {
        measurement.add (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), programme.getNumChannels(), frames));
        return true;
    });
    const auto result = measurement.getResult();
    inputLoudness = result.integrated;
    inputSamplePeak = result.samplePeak;
    inputTruePeak = result.truePeak;
}

double LoudnessTarget::measureRender (const LimiterSetting& setting, const Observer& observer, int& renders) const
{
    ++renders;
    if (observer.renderStarted)
        observer.renderStarted (renders);
    auto meter = makeMeter();
    meter.prepareToPlay (programme.getSampleRate(), blockSize);
    LimiterRenderer::renderProgramme (programme, setting, blockSize, [&] (juce::AudioBuffer<float>& block, int frames, double fraction)
    {
        meter.processBlock (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), block.getNumChannels(), frames));
        if (observer.advanced)
            observer.advanced (fraction, frames);
        return true;
    });
    return integratedLoudness (meter);
}

LoudnessTarget::Result LoudnessTarget::find (double targetLufs, const LimiterSetting& setting, const Observer& observer) const
{
    const ThresholdSearch search;
    const auto highestCeiling = valueOf (setting, ParameterIds::ceiling);
    // Nothing is limited while the threshold is at or above the peak the ceiling holds: the
    // sample peak, or with True Peak on the peak between the samples.
    const auto inputPeakDecibels = valueOf (setting, ParameterIds::truePeak) >= 0.5f ? inputTruePeak : inputSamplePeak;
    const auto gain = targetLufs - inputLoudness;
    Result best;
    bool anyMeasured = false;
    const auto consider = [&] (float threshold, float ceiling, double loudness)
    {
        if (! anyMeasured || std::abs (loudness - targetLufs) < std::abs (best.loudness - targetLufs))
        {
            best.threshold = threshold;
            best.ceiling = ceiling;
            best.loudness = loudness;
            anyMeasured = true;
        }
        best.reached = std::abs (best.loudness - targetLufs) <= search.tolerance;
    };

    // First the plain gain: the threshold at or above the programme's peak limits nothing, and the
    // ceiling sets the level, raised with the threshold where it would fall below its range.
    const auto threshold = onGridAtOrAbove (juce::jmax (inputPeakDecibels, (double) lowest - gain));
    const auto ceiling = nearestOnGrid (threshold + gain);
    if (ceiling <= highestCeiling + 1.0e-4f)
    {
        consider (threshold, ceiling, measureRender (with (setting, threshold, ceiling), observer, best.renders));
        if (best.reached || ceiling <= lowest)
            return best;
    }

    // More level than the ceiling allows: the ceiling at its highest, and the limiter takes the
    // peaks down as far as the target needs. The search's own answer is the closest of the
    // renders it measured, which `best` has already taken in.
    search.find (targetLufs, (float) (inputLoudness + highestCeiling - targetLufs), [&] (float trial)
    {
        const auto loudness = measureRender (with (setting, trial, highestCeiling), observer, best.renders);
        consider (trial, highestCeiling, loudness);
        return loudness;
    });
    return best;
}
