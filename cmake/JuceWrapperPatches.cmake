# The plug-in format wrappers are compiled from a patched copy of Debian's
# juce_audio_plugin_client module, made here at configure time. Each file in
# cmake/juce-patches/ mends one fault of JUCE 7.0.5's wrappers and says in its header why, and
# when it can go (usually: once the JUCE the build uses carries the upstream fix). The patches
# are applied in the order of their file names; a patch that no longer applies stops the
# configure step, so a JUCE upgrade cannot silently drop one.
#
# Only the wrapper targets are redirected: the rest of JUCE still comes from the package, and the
# wrappers keep including its headers from there.

set(PALNOR_JUCE_PATCHED_DIR "${CMAKE_BINARY_DIR}/juce-patched")
file(GLOB PALNOR_JUCE_PATCHES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/juce-patches/*.patch")
list(SORT PALNOR_JUCE_PATCHES)

file(REMOVE_RECURSE "${PALNOR_JUCE_PATCHED_DIR}")
file(COPY "${JUCE_MODULES_DIR}/juce_audio_plugin_client" DESTINATION "${PALNOR_JUCE_PATCHED_DIR}")

find_program(PALNOR_PATCH_PROGRAM patch REQUIRED)
foreach(patch_file IN LISTS PALNOR_JUCE_PATCHES)
    execute_process(
        COMMAND "${PALNOR_PATCH_PROGRAM}" --batch --forward --strip=1 --input "${patch_file}"
        WORKING_DIRECTORY "${PALNOR_JUCE_PATCHED_DIR}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "JUCE patch ${patch_file} does not apply:\n${patch_output}")
    endif()
endforeach()

foreach(wrapper IN ITEMS VST3 LV2 Standalone AU AUv3 VST Unity AAX)
    set(wrapper_target juce_audio_plugin_client_${wrapper})
    if(TARGET ${wrapper_target})
        get_target_property(wrapper_sources ${wrapper_target} INTERFACE_SOURCES)
        if(wrapper_sources)
            list(TRANSFORM wrapper_sources REPLACE
                "^${JUCE_MODULES_DIR}/juce_audio_plugin_client/"
                "${PALNOR_JUCE_PATCHED_DIR}/juce_audio_plugin_client/")
            set_target_properties(${wrapper_target} PROPERTIES INTERFACE_SOURCES "${wrapper_sources}")
        endif()
    endif()
endforeach()
