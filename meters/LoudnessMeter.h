#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/BlockProcessor.h"
#include "meters/ComposedFrame.h"
#include "meters/MarkedRows.h"
#include "ui/Assets.h"

#include <array>
#include <atomic>
#include <memory>

// The loudness view: the processor's four loudness figures as text and a scrolling history of
// momentary, short-term and integrated loudness over a fixed dB grid (-30 dB at the bottom edge,
// +9 dB at the top). It measures nothing itself; it polls what the processor publishes.
//
// Message thread only, except `active`, which the panel may write from there too but which is
// kept atomic so a paused view is never half-updated.
class LoudnessMeter : public juce::Component,
                      public juce::Timer,
                      public BlockProcessor
{
public:
    explicit LoudnessMeter (std::shared_ptr<Assets>);
    ~LoudnessMeter() override;

    // Message thread. Shows -300 in all figures and starts a fresh grid and an empty history at
    // the current size.
    void init();

    // Message thread. Figures back to -300 and an empty history; the grid stays.
    void clearHistory();

    // Message thread. Copies the processor's figures and adds one history column, at most every
    // 31 ms of wall-clock time, never while the processor is bypassed and only when it has
    // processed a block since the last column: without audio the view stays still and idle.
    // Repaints the history and, when a figure's text changed, the line of figures.
    void update();

    // What the view shows, in the view's coordinates: the figures, the grid and the history
    // drawn afresh. paint() shows the same picture from a copy kept up to date column by column.
    void paintLayers (juce::Graphics&) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Any thread. The value to two decimals in the stream's default notation: -23.46, -0, -inf.
    // The second argument is accepted for the callers' convenience and has no effect.
    static juce::String ftos (float value, int unused = 0);

    // The processor's view link: nothing to prepare, the view only polls.
    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&, int, int) override {}

    // Where a value in dB lies on the vertical scale of a view `height` pixels high.
    static double valueToY (double valueDb, int height) noexcept;

    std::shared_ptr<Assets> assets;
    juce::Image historyImage;
    juce::Image gridImage;
    const juce::Colour rmsColour { 0xc8ffff00 };
    const juce::Colour intColour { 0xc800ffff };
    const juce::Colour lufsColour { 0xc8ff00ff };
    const juce::Colour rngColour { 0xc8ff6428 };
    float rngValue = -300.0f;
    float rmsValue = -300.0f;
    float lufsValue = -300.0f;
    float intValue = -300.0f;
    std::atomic<bool> active { true };
    juce::int64 lastUpdateMs;
    std::uint32_t lastProcessedBlocks = 0;

    // The grid's label strip on the left; the history is drawn to its right.
    static constexpr int labelStripWidth = 40;

private:
    juce::Image makeHistoryImage() const;
    void resetValues() noexcept;
    // Returns the rows it marked.
    juce::Range<int> markTrace (int x, float valueDb, juce::Colour);
    std::array<float, 4> figures() const noexcept;
    std::array<float, 4> roundedFigures() const noexcept;
    juce::Rectangle<int> figureBox (int index) const noexcept;
    static juce::Rectangle<int> inkBoundsOf (juce::Rectangle<int> figureBox) noexcept;
    bool frameShowsCurrentImages() const;
    bool historyDrawnUnscaled() const noexcept;
    void composeWholeFrame();
    void composeNewColumn (const std::array<float, 4>& shownFiguresBefore, juce::Range<int> changedRows);

    // Composed when it is first needed, so a view that is built, resized or cleared but not shown
    // composes nothing.
    ComposedFrame frame;
    // The figures the frame shows: figures set other than through update() bring a new frame.
    std::array<float, 4> composedFigures {};
    MarkedRows markedRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
};
