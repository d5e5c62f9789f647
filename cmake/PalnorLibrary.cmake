# The plug-in's own code, in three libraries, each on top of the one before. The plug-in, the
# command line program, the tests and the benchmarks link them, so the tests exercise exactly the
# code that ships.
#
#   palnor_dsp        engine/ and loudness/: the signal path (LimiterEngine), the parameters'
#                     table, the saved-state decoder, and the loudness and true-peak measurements. It sees JUCE's core and audio buffers only (`palnor_juce_dsp`):
#                     a window's, a file's or a plug-in format's header does not compile there.
#   palnor_processor  plugin/: the processor the formats host, its parameters and its saved state.
#                     JUCE's processor module needs its window modules, so this links them, but
#                     holds no window of its own: it is handed an editor factory.
#   palnor_gui        meters/, editor/ and ui/: the window.
#
# The format entry points and the Standalone's application in plugin/ belong to the plug-in targets
# (cmake/Plugin.cmake).

set(PALNOR_FORMAT_SOURCES
    "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/Lv2PortDetails.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/StandaloneApplication.cpp")

file(GLOB PALNOR_DSP_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/engine/*.cpp"
    "${PROJECT_SOURCE_DIR}/loudness/*.cpp")
file(GLOB PALNOR_PROCESSOR_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/plugin/*.cpp")
list(REMOVE_ITEM PALNOR_PROCESSOR_SOURCES ${PALNOR_FORMAT_SOURCES})
file(GLOB PALNOR_GUI_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/meters/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/ui/*.cpp")

# expat reads saved states (engine/StateDecoder): a hardened parser, safe on damaged or hostile input.
find_package(EXPAT REQUIRED)

add_library(palnor_dsp STATIC ${PALNOR_DSP_SOURCES})
target_link_libraries(palnor_dsp PUBLIC palnor_juce_dsp PRIVATE EXPAT::EXPAT juce::juce_recommended_warning_flags)

add_library(palnor_processor STATIC ${PALNOR_PROCESSOR_SOURCES})
target_link_libraries(palnor_processor
    PUBLIC palnor_dsp palnor_juce
    PRIVATE juce::juce_recommended_warning_flags)

include("${CMAKE_CURRENT_LIST_DIR}/WindowFont.cmake")
add_library(palnor_gui STATIC ${PALNOR_GUI_SOURCES} "${PALNOR_WINDOW_FONT_SOURCE}")
target_link_libraries(palnor_gui PUBLIC palnor_processor PRIVATE juce::juce_recommended_warning_flags)

foreach(library IN ITEMS palnor_dsp palnor_processor palnor_gui)
    # Only the project's own folders on the include path: each library finds JUCE's headers
    # through the JUCE library it links, and nothing more.
    target_include_directories(${library} PUBLIC "${PROJECT_SOURCE_DIR}")
    # Part of the plug-in binaries, which export nothing but the formats' entry points.
    set_target_properties(${library} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()

# The limiter's passes and the oversampled saturation are built for AVX2 beside the baseline; see
# the files for why GCC's note on passing eight floats concerns no real call. GCC prints it
# whatever a pragma says.
set_source_files_properties("${PROJECT_SOURCE_DIR}/engine/LimiterPasses.cpp" "${PROJECT_SOURCE_DIR}/engine/SaturationOversampler.cpp"
    PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>")
