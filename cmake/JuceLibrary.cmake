# All JUCE modules the plug-in, the command line program and the tests need, compiled once
# into `palnor_juce`. Everything that links it sees the same configuration macros, so class
# layouts agree between the library and its users.

set(PALNOR_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices juce_audio_utils)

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

# Modules whose library code needs a mend are compiled from a patched copy made at configure
# time; each patch in cmake/juce-library-patches/ says why, and when it can go.
include("${CMAKE_CURRENT_LIST_DIR}/JucePatchedModule.cmake")
set(PALNOR_JUCE_LIBRARY_PATCHED_DIR "${CMAKE_BINARY_DIR}/juce-library-patched")
set(PALNOR_JUCE_LIBRARY_PATCHED_MODULES juce_graphics)
palnor_patched_juce_modules("${PROJECT_SOURCE_DIR}/cmake/juce-library-patches" "${PALNOR_JUCE_LIBRARY_PATCHED_DIR}"
    ${PALNOR_JUCE_LIBRARY_PATCHED_MODULES})
foreach(module IN LISTS PALNOR_JUCE_LIBRARY_PATCHED_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM module_sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${PALNOR_JUCE_LIBRARY_PATCHED_DIR}/${module}/")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${module_sources}")
endforeach()

add_library(palnor_juce STATIC)
target_link_libraries(palnor_juce
    PRIVATE juce::juce_audio_utils juce::juce_audio_formats
    PUBLIC juce::juce_recommended_config_flags
           juce::pkgconfig_JUCE_IMG_LINUX_DEPS # Debian's JUCE uses the system libpng, libjpeg
           ZLIB::ZLIB)                         # and zlib
target_compile_definitions(palnor_juce PUBLIC
    ${PALNOR_JUCE_DEFINITIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
foreach(module IN LISTS PALNOR_JUCE_MODULES)
    target_compile_definitions(palnor_juce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_include_directories(palnor_juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
# The plug-in binaries carry this copy of JUCE; hidden, it cannot bind to a host's own JUCE.
set_target_properties(palnor_juce PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
