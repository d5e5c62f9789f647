#include "cli/LimiterRenderer.h"

#include "engine/PluginState.h"

LimiterRenderer::LimiterRenderer (const LimiterSetting& setting, double sampleRate, int channels, int size)
    : numChannels (channels), blockSize (size)
{
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    processor.setBusesLayout (buses);

    apply (setting, processor);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::String LimiterRenderer::apply (const LimiterSetting& setting, DynamicsAudioProcessor& target)
{
    if (setting.stateText.isNotEmpty() && ! PluginState::applyStateText (target.valueTreeState, setting.stateText))
        return "is not a state text of this plug-in (the editor's COPY gives one)";

    for (const auto& [id, value] : setting.parameters)
    {
        auto* parameter = target.valueTreeState.getParameter (id);
        if (parameter == nullptr)
            return "has no parameter '" + id + "'";
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    return {};
}

void LimiterRenderer::process (juce::AudioBuffer<float>& block, int numFrames)
{
    jassert (numFrames <= blockSize);
    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, numFrames);
    processor.processBlock (view, noMidi);
}

void LimiterRenderer::renderProgramme (const juce::AudioBuffer<float>& programme, double sampleRate, const LimiterSetting& setting,
                                       int blockSize, const BlockConsumer& consume)
{
    const auto channels = programme.getNumChannels();
    const auto length = programme.getNumSamples();
    LimiterRenderer renderer (setting, sampleRate, channels, blockSize);
    juce::AudioBuffer<float> block (channels, blockSize);
    for (int position = 0; position < length; position += blockSize)
    {
        const auto frames = juce::jmin (blockSize, length - position);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, programme, ch, position, frames);
        renderer.process (block, frames);
        if (! consume (block, frames, (double) (position + frames) / length))
            return;
    }
}
