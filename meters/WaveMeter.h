#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/BlockProcessor.h"

#include <memory>

class Assets;

// The waveform view. Stand-in until the scrolling history is built: it only follows the
// processor's preparation, which does nothing yet.
//
// Message thread, except `prepareToPlay` (a host thread, through the processor's view link).
class WaveMeter : public juce::Component,
                  public BlockProcessor
{
public:
    explicit WaveMeter (std::shared_ptr<Assets> sharedAssets) : assets (std::move (sharedAssets)) {}

    std::shared_ptr<Assets> assets;

private:
    JUCE_DECLARE_NON_COPYABLE (WaveMeter)
};
