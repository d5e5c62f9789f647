#include "meters/LevelMeter.h"

#include "meters/WallClock.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "ui/Assets.h"

#include <cmath>

namespace
{
    constexpr float barFloor = -92.0f;
    constexpr int peakHoldMs = 751;
    constexpr float msPerDecibelFall = 35.0f;

    // Far above any output the processor can give (+26 dB with the strongest saturation).
    constexpr float highestLevel = 40.0f;

    // A peak from an overflow upstream or a host's infinity reads as the highest level and falls
    // from there like any other, so the meter never stays pinned; NaN or a negative value reads
    // as nothing, and a silent block (minus infinity) leaves the level as it is.
    float levelOf (float peak) noexcept
    {
        const auto decibels = 20.0f * std::log10 (peak);
        return std::isnan (decibels) ? barFloor : juce::jmin (decibels, highestLevel);
    }
}

LevelMeter::LevelMeter (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      lastUpdateMs (WallClock::nowMs())
{
    for (int i = 0; i < numLights; ++i)
    {
        // 0 - x rather than -x: the top row's label reads "0db", not "-0db".
        const auto threshold = 0.0f - dbPerLight * (float) i;
        // Olive near the top turning to pure green further down.
        const juce::Colour colour ((juce::uint8) juce::jmax (0, 128 - 5 * i),
                                   (juce::uint8) juce::jmin (255, 128 + 3 * i),
                                   (juce::uint8) 30);
        for (auto* light : { &leftLights[(size_t) i], &rightLights[(size_t) i] })
        {
            light->onThreshold = threshold;
            light->onColour = colour;
        }

        if (i % 5 == 0)
        {
            auto& label = scaleLabels[(size_t) i];
            label.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
            label.setFont (juce::Font (8.0f, juce::Font::plain));
            label.setJustificationType (juce::Justification::centred);
            label.setText (juce::String (threshold) + "db", juce::dontSendNotification);
        }
    }

    // The top light of each bar warns red.
    leftLights[0].onColour = juce::Colour (0xfff02814);
    rightLights[0].onColour = juce::Colour (0xfff02814);

    setOpaque (true);
    addAndMakeVisible (outputVU);
    for (int i = 0; i < numLights; ++i)
    {
        addAndMakeVisible (leftLights[(size_t) i]);
        addAndMakeVisible (rightLights[(size_t) i]);
        addAndMakeVisible (scaleLabels[(size_t) i]);
    }

    assets->timers.join (*this, 30);
}

LevelMeter::~LevelMeter()
{
    assets->timers.leave (*this);
}

void LevelMeter::paint (juce::Graphics& g)
{
    g.fillAll (assets->darkSlate);
    update();
}

void LevelMeter::timerCallback()
{
    update();
}

void LevelMeter::resized()
{
    const int w = juce::jmax (0, getWidth() - 40);
    const int h = juce::jmax (0, getHeight() - 40);

    outputVU.setBounds (20, 20 + juce::jmin (h, 40) - juce::jmin (h, 30), w, juce::jmin (h, 30));

    auto top = (float) (juce::jmin (h, 50) + 20);

    for (int i = 0; i < numLights; ++i)
    {
        int y;
        if (i == 0)
        {
            // The top light is twice as tall as the rest.
            y = (int) top;
            leftLights[0].setBounds (20, y, 10, 4);
            rightLights[0].setBounds (w + 10, y, 10, 4);
            top += 2.0f;
        }
        else
        {
            y = (int) (4.0f * (float) i + top);
            leftLights[(size_t) i].setBounds (20, y, 10, 2);
            rightLights[(size_t) i].setBounds (w + 10, y, 10, 2);
        }
        scaleLabels[(size_t) i].setBounds (30, y, 40, 8);
    }
}

void LevelMeter::update()
{
    const auto now = WallClock::nowMs();
    // The time of day can be set back; the bars must not climb when it is.
    const auto elapsed = juce::jmax ((juce::int64) 0, now - lastUpdateMs);
    lastUpdateMs = now;

    auto* processor = assets->processor;
    if (! isVisible() || processor == nullptr)
        return;

    levelLeft = juce::jmax (levelLeft, levelOf (processor->engine.outputPeakLeft.load()));
    levelRight = juce::jmax (levelRight, levelOf (processor->engine.outputPeakRight.load()));

    const auto louder = juce::jmax (levelLeft, levelRight);
    if (heldPeak.load() > levelLeft && heldPeak.load() > levelRight)
    {
        holdTime = (int) juce::jmin ((juce::int64) holdTime + elapsed, (juce::int64) peakHoldMs);
        if (holdTime >= peakHoldMs)
        {
            holdTime = 0;
            heldPeak.store (louder);
        }
    }
    else
    {
        heldPeak.store (louder);
        holdTime = 0;
    }

    if (heldPeak.load() != outputVU.value.load())
    {
        outputVU.value.store (heldPeak.load());
        outputVU.repaint();
    }

    for (int i = 0; i < numLights; ++i)
    {
        leftLights[(size_t) i].checkValue (levelLeft);
        rightLights[(size_t) i].checkValue (levelRight);
    }

    const auto fall = (float) elapsed / msPerDecibelFall;
    levelLeft = juce::jmax (barFloor, levelLeft - fall);
    levelRight = juce::jmax (barFloor, levelRight - fall);
}
