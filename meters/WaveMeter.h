#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/BlockProcessor.h"
#include "meters/ComposedFrame.h"
#include "ui/Assets.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The waveform view: a scrolling history, one pixel column per update, of what the limiter did.
// From the -15 dB floor up, a bar for the output peak and a lighter one for the momentary
// loudness; from the 0 dB line down, one gain-reduction trace per channel and polarity. It polls
// the values the processor publishes per block.
//
// Message thread only; `active` is atomic because the panel pauses the view through it.
class WaveMeter : public juce::Component,
                  public BlockProcessor,
                  public juce::Timer
{
public:
    explicit WaveMeter (std::shared_ptr<Assets>);
    ~WaveMeter() override;

    // Message thread. Fresh, empty images and scale for the current size.
    void init();

    // Message thread. An empty history; the reference lines stay.
    void clearHistory();

    // Message thread. Adds one history column, at most every 31 ms of wall-clock time and only
    // when the processor has processed a block since the last one: without audio the view stays
    // still and idle.
    void update();

    // What the view shows: the history and the reference lines drawn afresh. paint() shows the
    // same picture from a copy kept up to date column by column.
    void paintLayers (juce::Graphics&) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The processor's view link: nothing to prepare, the view only polls.
    void prepareToPlay (double, int) override {}

    // Positive left, negative left, positive right, negative right.
    static constexpr int numSeries = 4;

    std::shared_ptr<Assets> assets;
    std::array<float, numSeries> currentDivisors { 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<float, numSeries> previousDivisors { 1.0f, 1.0f, 1.0f, 1.0f };
    const juce::Colour posLeftColour { 0xc8ffff00 };
    const juce::Colour negLeftColour { 0xc800ffff };
    const juce::Colour posRightColour { 0xc8ff00ff };
    const juce::Colour negRightColour { 0xc8ff6428 };
    juce::Image historyImage;
    juce::Image gridImage;
    std::atomic<bool> active { true };
    float floorY = 0.0f;
    float scaleHeight = 0.0f;
    const float scaleMargin = 10.0f;
    juce::int64 lastUpdateMs;

    // The trace drawn for a limiter step is this many pixels wide, ending at the newest column.
    static constexpr int traceWidth = 3;

private:
    juce::Image makeImage() const;
    float levelToY (float levelDb) const noexcept;
    void drawColumn (DynamicsAudioProcessor&);
    bool frameShowsCurrentImages() const;
    void composeWholeFrame();
    void composeNewColumns();

    std::uint32_t lastProcessedBlocks = 0;
    // Composed when it is first needed, so a view that is built, resized or cleared but not shown
    // composes nothing.
    ComposedFrame frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveMeter)
};
