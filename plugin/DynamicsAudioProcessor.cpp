/*
 * Wires the plug-in's parameters, kept in a value tree state with an undo manager, to the
 * LimiterEngine. Every listened parameter change goes to the engine as a plain value, and each
 * host block goes to engine.process. Latency reaches the host at once from prepareToPlay and from
 * message-thread changes, and otherwise through a 50 ms timer that compares the reported latency
 * with the engine's. Factory presets appear as programs set through the parameters, state goes
 * through PluginState, and a mutex guards the two view links that prepareToPlay forwards to.
 */
#include "plugin/DynamicsAudioProcessor.h"

#include "engine/FactoryPresets.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"

namespace
{
    // Order in which the processor listens to its own parameters.
    const char* const listenedParameters[] = {
        ParameterIds::activation, ParameterIds::release, ParameterIds::stereoLink, ParameterIds::peakLink,
        ParameterIds::threshold, ParameterIds::ceiling, ParameterIds::tubeType, ParameterIds::tubeMakeup,
        ParameterIds::truePeak, ParameterIds::oversampling
    };

    // How often the message thread looks whether the host must hear of a new latency.
    constexpr int latencyPollMs = 50;

    // Whether the caller is the message thread, asked without the lock that
    // MessageManager::isThisTheMessageThread takes: a host automates parameters from its audio
    // thread too.
    bool onMessageThread() noexcept
    {
        const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager != nullptr && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
    }
}

DynamicsAudioProcessor::DynamicsAudioProcessor (EditorFactory factory)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, &undoManager, stateTreeType, createParameterLayout()),
      editorFactory (factory)
{
    // The constructor and destructor walk the same list, so a parameter the engine must follow
    // needs adding there only once.
    for (auto* id : listenedParameters)
        valueTreeState.addParameterListener (id, this);
}

DynamicsAudioProcessor::~DynamicsAudioProcessor()
{
    // Stops the latency poll before the members it reads are destroyed, since the Timer base is
    // destroyed after them.
    stopTimer();
    for (auto* id : listenedParameters)
        valueTreeState.removeParameterListener (id, this);
}

const juce::String DynamicsAudioProcessor::getName() const
{
    return "Palnor Limiter";
}

int DynamicsAudioProcessor::getNumPrograms()
{
    return (int) FactoryPresets::all().size();
}

void DynamicsAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = FactoryPresets::all();
    // An out-of-range index, negative included, returns without touching the program number.
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;
    // Through the parameters, the way loading a state does, so that the audio thread sees only
    // the parameters' atomics change.
    for (const auto& [id, value] : FactoryPresets::settingOf (presets[(size_t) index]))
        if (auto* parameter = valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    currentProgram.store (index);
}

const juce::String DynamicsAudioProcessor::getProgramName (int index)
{
    const auto& presets = FactoryPresets::all();
    // An index out of range gives an empty name.
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? juce::String (presets[(size_t) index].name) : juce::String();
}

bool DynamicsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Input must match output, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void DynamicsAudioProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    engine.setParameter (parameterID, value);

    const auto movesLatency = parameterID == ParameterIds::truePeak || parameterID == ParameterIds::oversampling;
    // Off the message thread, such a change reaches the host at the timer's next tick.
    if (movesLatency && onMessageThread())
        reportLatency();
}

void DynamicsAudioProcessor::reportLatency()
{
    setLatencySamples (engine.getLatencySamples());
}

void DynamicsAudioProcessor::timerCallback()
{
    // Tells the host only on a change, for example after true peak is automated from the audio
    // thread.
    if (getLatencySamples() != engine.getLatencySamples())
        reportLatency();
}

//==============================================================================
void DynamicsAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The engine is prepared first, so the latency reported below is the one for the new rate.
    engine.prepare (sampleRate);

    {
        // Held for the calls, so withdrawing the links waits until they return.
        const std::lock_guard<std::mutex> lock (viewLinkMutex);
        if (loudnessView != nullptr)
            loudnessView->prepareToPlay (sampleRate, samplesPerBlock);
        if (waveView != nullptr)
            waveView->prepareToPlay (sampleRate, samplesPerBlock);
    }

    reportLatency();

    // Only a prepared processor has a latency to report; tools that load the plug-in without
    // running it (an LV2 bundle's description is written that way) have no message loop for it.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! isTimerRunning())
        startTimer (latencyPollMs);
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
    // The MIDI buffer is ignored.
    engine.process (buffer);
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
