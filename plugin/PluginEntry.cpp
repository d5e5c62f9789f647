#include "editor/CreateEditor.h"
#include "engine/DynamicsAudioProcessor.h"

// The plug-in client's factory: one processor per plug-in instance, owned by the client.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DynamicsAudioProcessor (createPalnorEditor);
}
