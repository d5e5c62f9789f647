#include "meters/LoudnessMeter.h"

#include "meters/WallClock.h"
#include "plugin/DynamicsAudioProcessor.h"

#include <array>
#include <cmath>
#include <cstring>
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

    // What a figure shows of a value: halves away from zero, in single precision, as the figures
    // have always been rounded. Values that give the same float here read alike.
    float roundedToHundredths (float value) noexcept
    {
        return std::round (value * 100.0f) / 100.0f;
    }
}

LoudnessMeter::LoudnessMeter (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      lastUpdateMs (WallClock::nowMs())
{
    setOpaque (true);
    init();
    assets->timers.join (*this, timerIntervalMs);
}

LoudnessMeter::~LoudnessMeter()
{
    assets->timers.leave (*this);
}

juce::String LoudnessMeter::ftos (float value, int)
{
    const float rounded = roundedToHundredths (value);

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

std::array<float, 4> LoudnessMeter::figures() const noexcept
{
    return { rmsValue, lufsValue, intValue, rngValue };
}

juce::Rectangle<int> LoudnessMeter::figureBox (int index) const noexcept
{
    const auto columnWidth = (float) (getWidth() - 20) * 0.25f;
    return { (int) ((float) index * (columnWidth + 4.0f) + 4.0f), 4, (int) columnWidth, 12 };
}

juce::Rectangle<int> LoudnessMeter::inkBoundsOf (juce::Rectangle<int> figureBox) noexcept
{
    // Antialiased glyphs may reach a pixel or two past the box they are laid out in.
    return figureBox.expanded (3).withBottom (juce::jmin (figureBox.getBottom() + 3, figuresLineBottom));
}

std::array<float, 4> LoudnessMeter::roundedFigures() const noexcept
{
    auto values = figures();
    for (auto& value : values)
        value = roundedToHundredths (value);
    return values;
}

bool LoudnessMeter::frameShowsCurrentImages() const
{
    return frame.isBuiltFrom (getWidth(), getHeight(), { historyImage, gridImage });
}

void LoudnessMeter::composeWholeFrame()
{
    frame.rebuild (getWidth(), getHeight(), [this] (juce::Graphics& g) { paintLayers (g); }, { historyImage, gridImage });
    composedFigures = figures();

    markedRows.readFrom (historyImage);
}

bool LoudnessMeter::historyDrawnUnscaled() const noexcept
{
    const auto width = getWidth();
    const auto height = getHeight();
    return historyImage.getWidth() == width - labelStripWidth && historyImage.getHeight() == height
        && gridImage.getWidth() == width && gridImage.getHeight() == height;
}

void LoudnessMeter::composeNewColumn (const std::array<float, 4>& shownFiguresBefore, juce::Range<int> changedRows)
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Scrolling the picture is exact only where the history and the grid are drawn at their own
    // size: the grid's lines are then the same in every column. A view smaller than the images
    // stretches them, and is composed whole. (update() has already recomposed a stale picture.)
    if (! historyDrawnUnscaled())
    {
        composeWholeFrame();
        return;
    }

    // The line of figures does not scroll: where the history reaches into it, it is composed
    // anew with every column.
    const auto figureLineHoldsHistory = ! changedRows.isEmpty() && changedRows.getStart() < figuresLineBottom;

    const auto layers = [this] (juce::Graphics& g) { paintLayers (g); };
    // Elsewhere the picture shows the grid alone, the same in every column but the first and
    // last, which are drawn anew below.
    const auto scrolledRows = changedRows.getIntersectionWith ({ figuresLineBottom, height });
    if (! scrolledRows.isEmpty())
        frame.scrollLeft ({ labelStripWidth, scrolledRows.getStart(), width - labelStripWidth, scrolledRows.getLength() });
    // The new column, and the first and last columns of the grid's lines, which the line
    // drawing shades a step apart from the rest and so must not move; all three only in the
    // rows that scrolled or gained marks.
    if (! changedRows.isEmpty())
    {
        frame.redraw ({ width - 2, changedRows.getStart(), 2, changedRows.getLength() }, layers);
        frame.redraw ({ labelStripWidth, changedRows.getStart(), 1, changedRows.getLength() }, layers);
    }

    if (figureLineHoldsHistory)
    {
        frame.redraw ({ 0, 0, width, figuresLineBottom }, layers);
    }
    else
    {
        const auto shownFigures = roundedFigures();
        for (int k = 0; k < (int) shownFigures.size(); ++k)
            if (std::memcmp (&shownFigures[(size_t) k], &shownFiguresBefore[(size_t) k], sizeof (float)) != 0)
                frame.redraw (inkBoundsOf (figureBox (k)), layers);
    }

    composedFigures = figures();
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

juce::Range<int> LoudnessMeter::markTrace (int x, float valueDb, juce::Colour colour)
{
    const auto y = (float) valueToY (valueDb, getHeight());
    const auto imageHeight = historyImage.getHeight();
    juce::Range<int> marked;

    // Checked before converting: a far-off or non-finite figure must not reach an int.
    for (const auto row : { y, y + 1.0f })
        if (row > -1.0f && row < (float) imageHeight)
        {
            historyImage.setPixelAt (x, (int) row, colour);
            marked = MarkedRows::span (marked, { (int) row, (int) row + 1 });
        }

    return marked;
}

void LoudnessMeter::update()
{
    const auto now = WallClock::nowMs();
    if (! WallClock::isDue (lastUpdateMs, now, minimumUpdateIntervalMs))
        return;

    auto* processor = assets->processor;
    if (processor == nullptr || processor->engine.bypassed.load())
        return;

    const auto blocks = processor->engine.processedBlocks.load();
    if (blocks == lastProcessedBlocks)
        return;
    lastProcessedBlocks = blocks;

    // A figure's text follows from its value rounded to two decimals, so comparing those tells
    // whether the line reads differently without writing the texts.
    const auto figuresBefore = roundedFigures();
    rmsValue = processor->engine.momentaryLoudness.load();
    intValue = processor->engine.integratedLoudness.load();
    lufsValue = processor->engine.shortTermLoudness.load();
    rngValue = processor->engine.loudnessRange.load();
    lastUpdateMs = now;
    const auto figuresAfter = roundedFigures();
    const auto figuresChanged = std::memcmp (&figuresBefore, &figuresAfter, sizeof (figuresAfter)) != 0;

    const auto width = historyImage.getWidth();
    const auto height = historyImage.getHeight();
    const auto x = width - 1;

    // The rows the history marks are known from the picture's last composition; a history
    // replaced since then is read afresh.
    if (! frameShowsCurrentImages())
        composeWholeFrame();

    // Rows no column marks are transparent from end to end and stay so when moved.
    const auto rowsMarkedBefore = markedRows.inView();
    if (! rowsMarkedBefore.isEmpty())
        historyImage.moveImageSection (0, rowsMarkedBefore.getStart(), 1, rowsMarkedBefore.getStart(),
                                       width - 1, rowsMarkedBefore.getLength());
    historyImage.clear ({ x, 0, 1, height });

    // Later traces cover earlier ones where they meet.
    auto newRows = markTrace (x, intValue, intColour);
    newRows = MarkedRows::span (newRows, markTrace (x, rmsValue, rmsColour));
    newRows = MarkedRows::span (newRows, markTrace (x, lufsValue, lufsColour));
    markedRows.scroll (newRows);

    // Rows no column marks, before the scroll or after it, show the grid alone and stay as
    // they were.
    const auto changedRows = MarkedRows::span (rowsMarkedBefore, newRows);
    composeNewColumn (figuresBefore, changedRows);

    if (isVisible())
    {
        // The history moves, the label strip never does; the figures only when they read differently.
        const auto margin = juce::jmin (getWidth(), labelStripWidth);
        if (! historyDrawnUnscaled())
            repaint (margin, 0, getWidth() - margin, getHeight());
        else if (! changedRows.isEmpty())
            repaint (margin, changedRows.getStart(), getWidth() - margin, changedRows.getLength());
        if (figuresChanged)
            repaint (0, 0, getWidth(), figuresLineBottom);
    }
}

void LoudnessMeter::paint (juce::Graphics& g)
{
    const auto currentFigures = figures();
    if (! frameShowsCurrentImages() || std::memcmp (&composedFigures, &currentFigures, sizeof (currentFigures)) != 0)
        composeWholeFrame();

    frame.draw (g);

    if (active.load() && isVisible())
        update();
}

void LoudnessMeter::paintLayers (juce::Graphics& g) const
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (juce::Colours::black);
    g.setOpacity (1.0f);
    g.setFont (11.0f);

    const auto values = figures();
    const juce::Colour colours[] { rmsColour, lufsColour, intColour, rngColour };
    const char* const captions[] { "RMS: ", "LUFS: ", "INT: ", "RNG: " };

    for (size_t k = 0; k < values.size(); ++k)
    {
        const auto box = figureBox ((int) k);
        // Laying out a text costs far more than drawing it: a figure wholly outside the area
        // being painted is left out, which changes no pixel.
        if (! g.clipRegionIntersects (inkBoundsOf (box)))
            continue;

        g.setColour (colours[k]);
        g.drawText (captions[k] + ftos (values[k]) + "db", box, juce::Justification::centredLeft, true);
    }

    // Images are drawn with the current colour's opacity: the figures' colours are translucent.
    g.setOpacity (1.0f);
    ComposedFrame::drawLayer (g, gridImage, { 0, 0, width, height });

    const auto margin = juce::jmin (width, labelStripWidth);
    ComposedFrame::drawLayer (g, historyImage, { margin, 0, width - margin, height });
}
