#include "editor/DynamicsAudioProcessorEditor.h"

#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "ui/Assets.h"

namespace
{
    // The processor is known to the shared context before any child is built, so a child's
    // constructor can already read the processor's state (the header's bypass highlight).
    std::shared_ptr<Assets> makeAssets (DynamicsAudioProcessor& processor)
    {
        auto assets = std::make_shared<Assets>();
        assets->processor = &processor;
        return assets;
    }
}

DynamicsAudioProcessorEditor::DynamicsAudioProcessorEditor (DynamicsAudioProcessor& owner,
                                                            juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (owner),
      assets (makeAssets (owner)),
      header (assets),
      footer (assets),
      controls (assets, owner, parameterTree),
      visualization (assets),
      levelMeter (assets),
      dynamicsProcessor (owner),
      valueTreeState (parameterTree)
{
    setSize (editorWidth, editorHeight);
    setOpaque (true);

    addAndMakeVisible (header);
    addAndMakeVisible (footer);
    addAndMakeVisible (controls);
    addAndMakeVisible (visualization);
    addAndMakeVisible (levelMeter);

    dynamicsProcessor.setViewLinks (&visualization.loudnessMeter, &visualization.waveMeter);

    controls.followParameters();

    assets->valueTreeState = &valueTreeState;
    for (auto& slot : assets->slots)
        slot = juce::String();

    startTimer (100);
    addKeyListener (this);
}

DynamicsAudioProcessorEditor::~DynamicsAudioProcessorEditor()
{
    // First, before any view dies: a `prepareToPlay` on a host thread must not reach the views.
    // Withdrawing waits for one that is using them right now.
    dynamicsProcessor.withdrawViewLinks();
    stopTimer();
    removeKeyListener (this);
}

void DynamicsAudioProcessorEditor::paint (juce::Graphics&)
{
    // The five regions cover the whole window.
}

void DynamicsAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    const int headerHeight = juce::jmin (h, 56);
    header.setBounds (0, 0, w, headerHeight);

    const int footerHeight = juce::jmin (h - headerHeight, 24);
    footer.setBounds (0, h - footerHeight, w, footerHeight);

    const int middleHeight = h - headerHeight - footerHeight;

    const int meterWidth = juce::jmin (w, 100);
    levelMeter.setBounds (w - meterWidth, headerHeight, meterWidth, middleHeight);

    const int leftOfMeter = w - meterWidth;
    const int visualizationWidth = juce::jmin (leftOfMeter, 348);
    visualization.setBounds (leftOfMeter - visualizationWidth, headerHeight,
                             juce::jmax (visualizationWidth, 0), juce::jmax (middleHeight, 0));

    controls.setBounds (0, headerHeight, leftOfMeter - visualizationWidth, middleHeight);
}

bool DynamicsAudioProcessorEditor::keyPressed (const juce::KeyPress&, juce::Component*)
{
    return false;
}

void DynamicsAudioProcessorEditor::timerCallback()
{
    if (! assets->pendingStateFlag)
        return;

    // A text that does not parse leaves the parameters as they are; either way it is consumed,
    // so a bad text is not retried every tick.
    PluginState::applyStateText (valueTreeState, assets->pendingState);
    assets->pendingStateFlag = false;
}
