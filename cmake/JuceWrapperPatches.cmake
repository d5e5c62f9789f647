# The plug-in format wrappers are compiled from a patched copy of Debian's
# juce_audio_plugin_client module, made here at configure time. Each file in
# cmake/juce-patches/ mends one fault of JUCE 7.0.5's wrappers and says in its header why, and
# when it can go (usually: once the JUCE the build uses carries the upstream fix).
#
# Only the wrapper targets are redirected: the rest of JUCE still comes from the package. The
# copy holds juce_audio_processors too, because some of the wrappers' code lives in its headers
# (the VST3 buffer mapping); the wrappers find those headers in the copy first.

include("${CMAKE_CURRENT_LIST_DIR}/JucePatchedModule.cmake")

set(PALNOR_JUCE_PATCHED_DIR "${CMAKE_BINARY_DIR}/juce-patched")
palnor_patched_juce_modules("${PROJECT_SOURCE_DIR}/cmake/juce-patches" "${PALNOR_JUCE_PATCHED_DIR}"
    juce_audio_plugin_client juce_audio_processors)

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

foreach(format IN ITEMS VST3 LV2 Standalone AU)
    if(TARGET PalnorLimiter_${format})
        target_include_directories(PalnorLimiter_${format} BEFORE PRIVATE "${PALNOR_JUCE_PATCHED_DIR}")
    endif()
endforeach()

# The LV2 wrapper describes each parameter's port with the unit and value names the plug-in
# gives (plugin/Lv2PortDetails.h).
if(TARGET PalnorLimiter_LV2)
    target_include_directories(PalnorLimiter_LV2 PRIVATE "${PROJECT_SOURCE_DIR}")
endif()
