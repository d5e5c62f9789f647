/*
 * Builds the processor's editor on the processor's own parameter tree; the caller owns the
 * returned window.
 */
#include "editor/CreateEditor.h"

#include "editor/DynamicsAudioProcessorEditor.h"
#include "engine/DynamicsAudioProcessor.h"

juce::AudioProcessorEditor* createPalnorEditor (DynamicsAudioProcessor& processor)
{
    return new DynamicsAudioProcessorEditor (processor, processor.valueTreeState);
}
