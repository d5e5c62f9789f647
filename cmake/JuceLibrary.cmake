# All JUCE modules the plug-in, the command line program and the tests need, each compiled once:
# the two the signal processing may use into `palnor_juce_dsp`, the others (windows, plug-in
# hosting, audio devices, files) into `palnor_juce` on top of it. Everything that links either sees
# the same configuration macros, so class layouts agree between the libraries and their users.

set(PALNOR_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices juce_audio_utils)

# What the signal processing may use: no window, no event loop, no files.
set(PALNOR_JUCE_DSP_MODULES juce_core juce_audio_basics)

set(PALNOR_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0              # Debian's package ships no FLAC sources
    JUCE_USE_OGGVORBIS=0         # nor Ogg Vorbis
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0 # GPL build: no splash over the editor
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_JACK=1                  # the Standalone talks to a JACK server as well as ALSA
    JUCE_ALSA=1)

find_package(ZLIB REQUIRED)

# The signal processing's two modules. Their users find their headers in a folder that holds
# these two and nothing else, so that a file of the signal processing that includes a window's
# header does not compile. The modules' sources are taken over here, so that nothing compiles
# them a second time through the modules that depend on them.
set(PALNOR_JUCE_DSP_INCLUDE_DIR "${CMAKE_BINARY_DIR}/juce-dsp-modules")
file(REMOVE_RECURSE "${PALNOR_JUCE_DSP_INCLUDE_DIR}")
file(MAKE_DIRECTORY "${PALNOR_JUCE_DSP_INCLUDE_DIR}")
set(PALNOR_JUCE_DSP_MODULE_SOURCES)
foreach(module IN LISTS PALNOR_JUCE_DSP_MODULES)
    file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}" "${PALNOR_JUCE_DSP_INCLUDE_DIR}/${module}" SYMBOLIC)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    list(APPEND PALNOR_JUCE_DSP_MODULE_SOURCES ${module_sources})
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
endforeach()

add_library(palnor_juce_dsp STATIC ${PALNOR_JUCE_DSP_MODULE_SOURCES})
target_link_libraries(palnor_juce_dsp
    PRIVATE juce::juce_audio_basics
    PUBLIC juce::juce_recommended_config_flags ZLIB::ZLIB)
target_compile_definitions(palnor_juce_dsp PUBLIC
    ${PALNOR_JUCE_DEFINITIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
foreach(module IN LISTS PALNOR_JUCE_MODULES)
    target_compile_definitions(palnor_juce_dsp PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_include_directories(palnor_juce_dsp SYSTEM INTERFACE "${PALNOR_JUCE_DSP_INCLUDE_DIR}")

# Everything else, on top.
add_library(palnor_juce STATIC)
target_link_libraries(palnor_juce
    PRIVATE juce::juce_audio_utils juce::juce_audio_formats
    PUBLIC palnor_juce_dsp
           juce::pkgconfig_JUCE_IMG_LINUX_DEPS) # Debian's JUCE uses the system libpng, libjpeg and zlib
target_include_directories(palnor_juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}")

# The plug-in binaries carry this copy of JUCE; hidden, it cannot bind to a host's own JUCE.
set_target_properties(palnor_juce_dsp palnor_juce PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
