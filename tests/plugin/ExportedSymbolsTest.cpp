#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// A plug-in binary exports its format's entry points and nothing else. Had it exported the JUCE
// inside it, a host that exports its own JUCE (linked with -rdynamic) would bind the plug-in's
// calls to the host's copy, a different build of a different version; loading then hangs.
namespace
{
    juce::File onlySharedLibraryIn (const juce::File& bundle)
    {
        const auto libraries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
        return libraries.size() == 1 ? libraries.getFirst() : juce::File();
    }

    juce::StringArray exportedSymbols (const juce::File& library)
    {
        juce::ChildProcess nm;
        juce::StringArray names;
        if (! nm.start ({ "nm", "--dynamic", "--defined-only", "--format=posix", library.getFullPathName() }))
            return names;

        juce::StringArray lines;
        lines.addLines (nm.readAllProcessOutput());
        for (const auto& line : lines)
            if (line.isNotEmpty())
                names.add (line.upToFirstOccurrenceOf (" ", false, false));
        names.sort (false);
        return names;
    }
}

TEST (PluginBinaries, exportOnlyTheirFormatsEntryPoints)
{
    struct Case
    {
        const char* bundle;
        juce::StringArray entryPoints;
    };
    const Case cases[] = { { PALNOR_VST3_BUNDLE, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
                           { PALNOR_LV2_BUNDLE, { "lv2_descriptor", "lv2ui_descriptor" } } };

    for (const auto& testCase : cases)
    {
        const auto library = onlySharedLibraryIn (juce::File (testCase.bundle));
        ASSERT_TRUE (library.existsAsFile()) << testCase.bundle;
        EXPECT_EQ (exportedSymbols (library).joinIntoString (" "), testCase.entryPoints.joinIntoString (" "))
            << library.getFullPathName();
    }
}
