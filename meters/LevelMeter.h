#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/BlockProcessor.h"
#include "meters/OutputVU.h"
#include "meters/VULight.h"

#include <array>
#include <atomic>
#include <memory>

class Assets;

// The output level column: two bars of 76 lights covering 0 to -15 dBFS in 0.2 dB rows, a dB
// label every fifth row between them, and the held peak readout above. It polls the processor's
// output peaks; the bars fall at 1 dB per 35 ms and the readout holds a peak for 751 ms, both
// timed by the wall clock so that extra paints do not speed them up.
//
// Message thread only (construction, timer, paint). It receives no audio.
class LevelMeter : public juce::Component,
                   public BlockProcessor,
                   public juce::Timer
{
public:
    explicit LevelMeter (std::shared_ptr<Assets>);
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Reads the latest block peaks and moves the bars, the held peak and the readout on by the
    // wall-clock time since the previous call.
    void update();

    void prepareToPlay (double, int) override {}

    static constexpr int maxLights = 76;

    std::shared_ptr<Assets> assets;
    const int numLights = maxLights;
    const float dbPerLight = 0.2f;
    std::array<VULight, maxLights> leftLights;
    std::array<VULight, maxLights> rightLights;
    std::array<juce::Label, maxLights> scaleLabels;
    OutputVU outputVU;
    juce::int64 lastUpdateMs;
    float levelLeft = -92.0f;
    float levelRight = -92.0f;
    int holdTime = 0;
    std::atomic<float> heldPeak { -300.0f };

private:
    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};
