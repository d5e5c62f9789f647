/*
 * Renders audio offline through LimiterEngine. A renderer loads the setting's parameter values and
 * prepares the engine. It then cuts the engine's latency off the front of the output and recovers
 * the held-back end by feeding silence. renderProgramme runs one fresh renderer over a
 * ProgrammeSource's play loop, hands the consumer only blocks that hold output, with a progress
 * fraction, and then drains. MemoryProgramme plays a buffer as copied blocks of a fixed size.
 */
#include "cli/LimiterRenderer.h"

#include "engine/StateDecoder.h"

#include <cstring>

LimiterRenderer::LimiterRenderer (const LimiterSetting& setting, double sampleRate, int channels, int size)
    : numChannels (channels), blockSize (size)
{
    juce::String refusal;
    // A refusal here only trips the debug assertion, and the values gathered so far are applied.
    const auto values = valuesOf (setting, refusal);
    jassert (refusal.isEmpty());
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        engine.setParameter (table[i].id, values[i]);

    engine.prepare (sampleRate);
    // With a latency of 64 frames, the first 64 output frames are dropped and 64 frames of silence
    // are fed at the end.
    framesToSkip = framesToDrain = engine.getLatencySamples();
}

std::vector<float> LimiterRenderer::valuesOf (const LimiterSetting& setting, juce::String& refusal)
{
    auto values = StateDecoder::defaultValues();
    // An empty state text leaves the defaults in place.
    if (setting.stateText.isNotEmpty())
    {
        const auto state = StateDecoder::read (setting.stateText.toRawUTF8(), setting.stateText.getNumBytesAsUTF8());
        if (! state)
        {
            refusal = "is not a state text of this plug-in (the editor's COPY gives one)";
            return values;
        }
        values = StateDecoder::valuesAfter (*state, values);
    }

    const auto& table = parameterTable();
    // The map applies the parameters in ID order, and the first unknown ID returns the refusal
    // with the values only partly applied.
    for (const auto& [id, value] : setting.parameters)
    {
        const auto* definition = findParameter (id);
        if (definition == nullptr)
        {
            refusal = "has no parameter '" + id + "'";
            return values;
        }
        // The index is taken from the definition's address, so findParameter must return a pointer
        // into parameterTable's own storage.
        values[(size_t) (definition - table.data())] = definition->snap (value);
    }
    return values;
}

int LimiterRenderer::process (juce::AudioBuffer<float>& block, int numFrames)
{
    jassert (numFrames <= blockSize);
    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, numFrames);
    engine.process (view);

    // With a latency of 100 and blocks of 64, the first block yields 0 frames and the second
    // yields 28, moved to the front.
    const auto skipped = juce::jmin (framesToSkip, numFrames);
    framesToSkip -= skipped;
    if (skipped > 0)
        for (int ch = 0; ch < numChannels; ++ch)
            std::memmove (block.getWritePointer (ch), block.getReadPointer (ch) + skipped, sizeof (float) * (size_t) (numFrames - skipped));
    return numFrames - skipped;
}

int LimiterRenderer::drain (juce::AudioBuffer<float>& block)
{
    // The input, then as much silence as the latency: the output past the skipped front then
    // holds every input frame. An input shorter than the latency is still being skipped here.
    for (int out = 0; framesToDrain > 0;)
    {
        const auto frames = juce::jmin (blockSize, framesToDrain);
        block.clear (0, frames);
        // This keeps feeding silence while the output is still being skipped, so a call returns 0
        // only once the latency's frames are used up.
        out = process (block, frames);
        framesToDrain -= frames;
        if (out > 0)
            return out;
    }
    return 0;
}

void LimiterRenderer::renderProgramme (ProgrammeSource& programme, const LimiterSetting& setting, int blockSize,
                                       const BlockConsumer& consume)
{
    LimiterRenderer renderer (setting, programme.getSampleRate(), programme.getNumChannels(), blockSize);
    // A hint of 0 or -1 gives a fraction of 0 for the whole play loop.
    const auto length = (double) programme.getLengthHint();
    juce::int64 position = 0;
    bool goOn = true;
    programme.play (blockSize, [&] (juce::AudioBuffer<float>& block, int frames)
    {
        const auto out = renderer.process (block, frames);
        position += frames;
        // A block that is all latency (out == 0) is not handed on and does not stop the render;
        // the fraction is capped at 1 when the programme outlasts its hint.
        goOn = out == 0 || consume (block, out, length > 0.0 ? juce::jmin (1.0, (double) position / length) : 0.0);
        return goOn;
    });
    // A consumer that stops the render also skips the drain.
    if (! goOn)
        return;
    // What the latency still holds of the end of the programme.
    juce::AudioBuffer<float> block (programme.getNumChannels(), blockSize);
    for (int out; (out = renderer.drain (block)) > 0;)
        if (! consume (block, out, 1.0))
            return;
}

MemoryProgramme::MemoryProgramme (const juce::AudioBuffer<float>& programmeSamples, double rate)
    : samples (programmeSamples), sampleRate (rate)
{
}

void MemoryProgramme::play (int blockSize, const std::function<bool (juce::AudioBuffer<float>&, int)>& consume)
{
    const auto channels = samples.getNumChannels();
    const auto length = samples.getNumSamples();
    juce::AudioBuffer<float> block (channels, blockSize);
    // The last block is shorter: 1000 frames in blocks of 256 end with a block of 232.
    for (int position = 0; position < length; position += blockSize)
    {
        const auto frames = juce::jmin (blockSize, length - position);
        // The samples are copied, because the renderer processes blocks in place while the samples
        // are only referenced.
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, samples, ch, position, frames);
        if (! consume (block, frames))
            return;
    }
}
