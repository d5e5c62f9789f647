#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class DynamicsAudioProcessor;

// The processor's window: what the plug-in formats and the screenshot hand the processor as its
// editor factory. Message thread.
juce::AudioProcessorEditor* createPalnorEditor (DynamicsAudioProcessor&);
