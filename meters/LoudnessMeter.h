#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/BlockProcessor.h"

#include <memory>

class Assets;

// The loudness view. Stand-in until the loudness figures and their history are built: it only follows the
// processor's preparation, which does nothing yet.
//
// Message thread, except `prepareToPlay` (a host thread, through the processor's view link).
class LoudnessMeter : public juce::Component,
                  public BlockProcessor
{
public:
    explicit LoudnessMeter (std::shared_ptr<Assets> sharedAssets) : assets (std::move (sharedAssets)) {}

    std::shared_ptr<Assets> assets;

private:
    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
