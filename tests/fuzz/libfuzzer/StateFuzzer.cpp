// libFuzzer entry for the state reader, for runs longer than the test suite's (make fuzz). Each
// input goes in once as a host chunk and once as a pasted state text; a broken rule aborts.
#include "engine/OutsideText.h"
#include "fuzz/StateProbe.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    // Never destroyed: at exit the framework's own statics, made after these, go first, and
    // shutting the framework down after them frees their memory twice.
    juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
    state_fuzzing::StateProbe* probe = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    probe = new state_fuzzing::StateProbe();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    // A text reaches the plug-in as the program reads a state file: decoded as outside text.
    for (const auto& broken : { probe->tryChunk (bytes.data(), bytes.size()),
                                probe->tryText (OutsideText::decode (bytes)) })
    {
        if (! broken.empty())
        {
            std::fprintf (stderr, "State rule broken: %s\n", broken.c_str());
            std::abort();
        }
    }
    return 0;
}
