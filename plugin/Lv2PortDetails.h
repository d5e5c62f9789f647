#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// What an LV2 host shows of a parameter beyond what the framework's parameter says: the unit of
// its plain value as the LV2 units extension names it ("db", "ms", "pc"; empty for none), and
// names for the values that have one. The LV2 wrapper writes them into the plug-in's description
// when the bundle is built; a parameter with neither gets its port from its range alone.
struct Lv2PortDetails
{
    juce::String unit;
    std::vector<std::pair<float, juce::String>> valueNames;
};

// Any thread; the parameter need not belong to a live processor.
Lv2PortDetails getLv2PortDetails (const juce::AudioProcessorParameter&);
