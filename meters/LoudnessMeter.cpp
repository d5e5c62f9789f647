#include "meters/LoudnessMeter.h"

#include "engine/DynamicsAudioProcessor.h"
#include "meters/WallClock.h"

#include <array>
#include <cmath>
#include <sstream>

namespace
{
    constexpr int minimumUpdateIntervalMs = 31;
    constexpr int timerIntervalMs = 20;

    // The scale runs from -30 dB at the bottom edge to +9 dB at the top edge.
    constexpr double scaleBottomDb = -30.0;
    constexpr double scaleRangeDb = 39.0;

    constexpr int gridLowestDb = -30;
    constexpr int gridHighestDb = 6;
    constexpr int lowestLabelDb = -28;

    // The figures are drawn at y 4, 12 pixels high; two more rows for any glyph that overhangs.
    constexpr int figuresLineBottom = 18;
}

LoudnessMeter::LoudnessMeter (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      lastUpdateMs (WallClock::nowMs())
{
    setOpaque (true);
    init();
    startTimer (timerIntervalMs);
}

LoudnessMeter::~LoudnessMeter()
{
    stopTimer();
}

juce::String LoudnessMeter::ftos (float value, int)
{
    // Halves away from zero, in single precision, as the figures have always been rounded.
    const float rounded = std::round (value * 100.0f) / 100.0f;

    // The classic locale: hosts that switch the C++ locale must not turn the point into a comma.
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << rounded;
    return juce::String (stream.str());
}

double LoudnessMeter::valueToY (double valueDb, int height) noexcept
{
    return height - (valueDb - scaleBottomDb) * height / scaleRangeDb;
}

void LoudnessMeter::resetValues() noexcept
{
    rngValue = rmsValue = lufsValue = intValue = DynamicsAudioProcessor::noMeasurement;
}

juce::Image LoudnessMeter::makeHistoryImage() const
{
    // Small views still get a usable image; it is stretched to the component when drawn.
    return juce::Image (juce::Image::ARGB,
                        juce::jmax (getWidth(), 100) - labelStripWidth,
                        juce::jmax (getHeight(), 100),
                        true);
}

void LoudnessMeter::init()
{
    const auto width = getWidth();
    const auto height = getHeight();

    resetValues();
    historyImage = makeHistoryImage();
    gridImage = juce::Image (juce::Image::ARGB, juce::jmax (width, 100), juce::jmax (height, 100), true);

    juce::Graphics g (gridImage);
    g.setFont (11.0f);

    for (int db = gridLowestDb; db <= gridHighestDb; ++db)
    {
        const auto y = (float) valueToY (db, height);
        const juce::Colour lineColour (db == 0 ? 0xff464650 : 0xff1e1e1e);

        g.setColour (lineColour);
        g.drawLine ((float) labelStripWidth, y, (float) width, y, 1.2f);

        if (db >= lowestLabelDb && db % 2 == 0)
        {
            g.setColour (juce::Colour (0xff464650));
            g.drawText (ftos ((float) db) + "db", 0, (int) (y - 6.0f), 36, 12,
                        juce::Justification::centredRight, true);
        }
    }
}

void LoudnessMeter::clearHistory()
{
    resetValues();
    historyImage = makeHistoryImage();
}

void LoudnessMeter::resized()
{
    init();
}

void LoudnessMeter::timerCallback()
{
    if (active.load() && isVisible())
        update();
}

void LoudnessMeter::markTrace (int x, float valueDb, juce::Colour colour)
{
    const auto y = (float) valueToY (valueDb, getHeight());
    const auto imageHeight = historyImage.getHeight();

    // Checked before converting: a far-off or non-finite figure must not reach an int.
    for (const auto row : { y, y + 1.0f })
        if (row > -1.0f && row < (float) imageHeight)
            historyImage.setPixelAt (x, (int) row, colour);
}

void LoudnessMeter::update()
{
    const auto now = WallClock::nowMs();
    if (! WallClock::isDue (lastUpdateMs, now, minimumUpdateIntervalMs))
        return;

    auto* processor = assets->processor;
    if (processor == nullptr || processor->bypassed.load())
        return;

    const auto blocks = processor->processedBlocks.load();
    if (blocks == lastProcessedBlocks)
        return;
    lastProcessedBlocks = blocks;

    const auto figuresBefore = std::array<juce::String, 4> { ftos (rmsValue), ftos (lufsValue), ftos (intValue), ftos (rngValue) };
    rmsValue = processor->momentaryLoudness.load();
    intValue = processor->integratedLoudness.load();
    lufsValue = processor->shortTermLoudness.load();
    rngValue = processor->loudnessRange.load();
    lastUpdateMs = now;
    const auto figuresChanged = figuresBefore != std::array<juce::String, 4> { ftos (rmsValue), ftos (lufsValue), ftos (intValue), ftos (rngValue) };

    const auto width = historyImage.getWidth();
    const auto height = historyImage.getHeight();
    const auto x = width - 1;

    historyImage.moveImageSection (0, 0, 1, 0, width - 1, height);
    historyImage.clear ({ x, 0, 1, height });

    // Later traces cover earlier ones where they meet.
    markTrace (x, intValue, intColour);
    markTrace (x, rmsValue, rmsColour);
    markTrace (x, lufsValue, lufsColour);

    if (isVisible())
    {
        // The history moves, the label strip never does; the figures only when they read differently.
        const auto margin = juce::jmin (getWidth(), labelStripWidth);
        repaint (margin, 0, getWidth() - margin, getHeight());
        if (figuresChanged)
            repaint (0, 0, getWidth(), figuresLineBottom);
    }
}

void LoudnessMeter::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (juce::Colours::black);
    g.setOpacity (1.0f);
    g.setFont (11.0f);

    const auto columnWidth = (float) (width - 20) * 0.25f;
    const auto textWidth = (int) columnWidth;

    const auto drawFigure = [&] (const char* caption, float value, juce::Colour colour, int x)
    {
        g.setColour (colour);
        g.drawText (caption + ftos (value) + "db", x, 4, textWidth, 12,
                    juce::Justification::centredLeft, true);
    };

    drawFigure ("RMS: ", rmsValue, rmsColour, 4);
    drawFigure ("LUFS: ", lufsValue, lufsColour, (int) (columnWidth + 8.0f));
    drawFigure ("INT: ", intValue, intColour, (int) (2.0f * columnWidth + 12.0f));
    drawFigure ("RNG: ", rngValue, rngColour, (int) (3.0f * columnWidth + 16.0f));

    // Images are drawn with the current colour's opacity: the figures' colours are translucent.
    g.setOpacity (1.0f);
    g.drawImage (gridImage, juce::Rectangle<int> (0, 0, width, height).toFloat());

    const auto margin = juce::jmin (width, labelStripWidth);
    g.drawImage (historyImage, juce::Rectangle<int> (margin, 0, width - margin, height).toFloat());

    if (active.load() && isVisible())
        update();
}
