// Not compiled into any program: a test builds it with the signal processing's include path and
// expects the compiler to refuse the window's header, which that path must not reach.
#include "engine/NumberText.h"

#include <juce_gui_basics/juce_gui_basics.h>
