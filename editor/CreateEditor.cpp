#include "editor/DynamicsAudioProcessorEditor.h"
#include "engine/DynamicsAudioProcessor.h"

// Lives with the editor so that the engine holds no GUI code.
juce::AudioProcessorEditor* DynamicsAudioProcessor::createEditor()
{
    return new DynamicsAudioProcessorEditor (*this, valueTreeState);
}
