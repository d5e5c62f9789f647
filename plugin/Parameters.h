#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/ParameterTable.h"
#include "engine/StateDecoder.h"

// The state tree's type: the root element of every saved state.
inline const juce::Identifier stateTreeType { StateDecoder::stateRootName };

// The parameter tree's layout, built from `parameterTable`.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
