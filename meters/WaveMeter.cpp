#include "meters/WaveMeter.h"

#include "meters/WallClock.h"
#include "plugin/DynamicsAudioProcessor.h"

#include <cmath>

namespace
{
    constexpr int minimumUpdateIntervalMs = 31;
    constexpr int timerIntervalMs = 20;

    constexpr float floorDb = -15.0f;
    constexpr float silentPeak = 0.0001f;

    const juce::Colour peakColour { 0xff50505d };
    const juce::Colour loudnessColour { 0xff78788c };
    const juce::Colour floorLineColour { 0xff329e32 };
    const juce::Colour zeroLineColour { 0xff323232 };

    // Keeps drawing coordinates finite and near the image, whatever a published value holds.
    float clampToImage (float y, int imageHeight) noexcept
    {
        if (std::isnan (y))
            return (float) imageHeight;

        return juce::jlimit (-2.0f, (float) imageHeight + 2.0f, y);
    }
}

WaveMeter::WaveMeter (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      lastUpdateMs (WallClock::nowMs())
{
    setOpaque (true);
    init();
    assets->timers.join (*this, timerIntervalMs);
}

WaveMeter::~WaveMeter()
{
    assets->timers.leave (*this);
}

juce::Image WaveMeter::makeImage() const
{
    return juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 100), juce::jmax (getHeight(), 100), true);
}

void WaveMeter::init()
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    historyImage = makeImage();
    gridImage = makeImage();

    floorY = height - scaleMargin;
    scaleHeight = height - 2.0f * scaleMargin;

    // Whole-pixel rectangles: a line centred on an integer y would smear over two rows.
    juce::Graphics g (gridImage);
    g.setColour (floorLineColour);
    g.fillRect (juce::Rectangle<float> (0.0f, floorY, width, 1.0f));
    g.setColour (zeroLineColour);
    g.fillRect (juce::Rectangle<float> (0.0f, scaleMargin, width, 1.0f));
}

void WaveMeter::clearHistory()
{
    historyImage = makeImage();
}

bool WaveMeter::frameShowsCurrentImages() const
{
    return frame.isBuiltFrom (getWidth(), getHeight(), { historyImage, gridImage });
}

void WaveMeter::composeWholeFrame()
{
    frame.rebuild (getWidth(), getHeight(), [this] (juce::Graphics& g) { paintLayers (g); }, { historyImage, gridImage });
}

void WaveMeter::composeNewColumns()
{
    const auto bounds = getLocalBounds();

    // Scrolling the picture is exact only where the images are drawn at their own size, so that
    // the reference lines are the same in every column; a view smaller than them stretches them.
    if (historyImage.getBounds() != bounds || gridImage.getBounds() != bounds || ! frameShowsCurrentImages())
    {
        composeWholeFrame();
        return;
    }

    // The newest trace reaches back this many columns, and the history scrolled after it was drawn.
    constexpr int changedColumns = traceWidth + 1;
    frame.scrollLeft (bounds);
    frame.redraw (bounds.withLeft (bounds.getRight() - changedColumns), [this] (juce::Graphics& g) { paintLayers (g); });
}

void WaveMeter::resized()
{
    init();
}

void WaveMeter::timerCallback()
{
    if (isVisible() && active.load())
        update();
}

float WaveMeter::levelToY (float levelDb) const noexcept
{
    const auto zeroLine = floorY - scaleHeight;
    const auto pixelsPerDb = scaleHeight / -floorDb;
    return clampToImage (zeroLine - levelDb * pixelsPerDb, historyImage.getHeight());
}

void WaveMeter::update()
{
    const auto now = WallClock::nowMs();
    if (! WallClock::isDue (lastUpdateMs, now, minimumUpdateIntervalMs))
        return;

    lastUpdateMs = now;

    auto* processor = assets->processor;
    if (processor == nullptr || ! isVisible() || processor->engine.bypassed.load())
        return;

    const auto blocks = processor->engine.processedBlocks.load();
    if (blocks == lastProcessedBlocks)
        return;
    lastProcessedBlocks = blocks;

    drawColumn (*processor);
    previousDivisors = currentDivisors;

    // The rightmost column keeps its content and repeats the newest one until the next update.
    historyImage.moveImageSection (0, 0, 1, 0, historyImage.getWidth() - 1, historyImage.getHeight());
    composeNewColumns();

    if (isVisible())
        repaint();
}

void WaveMeter::drawColumn (DynamicsAudioProcessor& processor)
{
    currentDivisors = { processor.engine.divisorPosLeft.load(), processor.engine.divisorNegLeft.load(),
                        processor.engine.divisorPosRight.load(), processor.engine.divisorNegRight.load() };

    // A block without samples of one kind says nothing about that kind's reduction, and a
    // column half measured would be misleading: show none at all.
    for (auto divisor : currentDivisors)
        if (divisor == 0.0f)
            currentDivisors.fill (1.0f);

    const auto x = historyImage.getWidth() - 1;
    const auto columnX = (float) x;

    juce::Graphics g (historyImage);

    g.setColour (juce::Colours::black);
    g.fillRect (juce::Rectangle<float> (columnX, 0.0f, 1.0f, (float) historyImage.getHeight()));

    const auto drawBar = [&] (float levelDb, juce::Colour colour)
    {
        const auto top = levelToY (juce::jmax (floorDb, levelDb));
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (columnX, top, columnX + 1.0f,
                                                                 juce::jmax (top, floorY)));
    };

    auto peak = juce::jmax (processor.engine.outputPeakLeft.load(), processor.engine.outputPeakRight.load());
    if (! (peak >= silentPeak))
        peak = silentPeak;

    drawBar (20.0f * std::log10 (peak), peakColour);

    const auto loudness = processor.engine.momentaryLoudness.load();
    drawBar (std::isnan (loudness) ? floorDb : loudness, loudnessColour);

    const juce::Colour seriesColours[numSeries] { posLeftColour, negLeftColour, posRightColour, negRightColour };

    for (int k = 0; k < numSeries; ++k)
    {
        // Reductions go down from the 0 dB line on the level scale.
        const auto from = levelToY (-20.0f * std::log10 (previousDivisors[(size_t) k]));
        const auto to = levelToY (-20.0f * std::log10 (currentDivisors[(size_t) k]));

        // A thick line with square ends, centred on the rows the values fall in, so that a
        // steady reduction stays visible as a band three rows high.
        const auto below = (float) (traceWidth / 2);
        g.setColour (seriesColours[k]);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (columnX + 1.0f - (float) traceWidth,
                                                                 juce::jmin (from, to) - below,
                                                                 columnX + 1.0f,
                                                                 juce::jmax (from, to) + (float) traceWidth - below));
    }
}

void WaveMeter::paint (juce::Graphics& g)
{
    if (! frameShowsCurrentImages())
        composeWholeFrame();

    frame.draw (g);

    if (active.load())
        update();
}

void WaveMeter::paintLayers (juce::Graphics& g) const
{
    g.fillAll (juce::Colours::black);
    g.setOpacity (1.0f);
    ComposedFrame::drawLayer (g, historyImage, getLocalBounds());
    ComposedFrame::drawLayer (g, gridImage, getLocalBounds());
}
