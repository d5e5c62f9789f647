# `palnor_core` holds all of the plug-in's own code. The plug-in, the command line program,
# the tests and the benchmarks link it, so the tests exercise exactly the code that ships.
# The DSP folders (engine/, loudness/) include only juce_core, juce_audio_basics and
# juce_audio_processors headers; the GUI folders sit beside them.

file(GLOB PALNOR_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/engine/*.cpp"
    "${PROJECT_SOURCE_DIR}/loudness/*.cpp"
    "${PROJECT_SOURCE_DIR}/meters/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/ui/*.cpp")

# expat reads saved states: a hardened parser, safe on damaged or hostile input.
find_package(EXPAT REQUIRED)

add_library(palnor_core STATIC ${PALNOR_SOURCES})
target_include_directories(palnor_core PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(palnor_core
    PUBLIC palnor_juce
    PRIVATE EXPAT::EXPAT juce::juce_recommended_warning_flags)
# The limiter's passes are built for AVX2 beside the baseline; see the file for why GCC's note on
# passing eight floats concerns no real call. GCC prints it whatever a pragma says.
set_source_files_properties("${PROJECT_SOURCE_DIR}/engine/LimiterPasses.cpp"
    PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>")
# Part of the plug-in binaries, which export nothing but the formats' entry points.
set_target_properties(palnor_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
