# The plug-in as hosts see it. The shared code target holds only the factory function; the
# processor and the window come from `palnor_processor` and `palnor_gui`.

set(PALNOR_LV2_URI "https://palnor.example/plugins/palnor-limiter")

juce_add_plugin(PalnorLimiter
    PRODUCT_NAME "PalnorLimiter"                  # file names: no spaces (the LV2 manifest breaks on them)
    PLUGIN_NAME "Palnor Limiter"                  # the name hosts show
    COMPANY_NAME "Zel"
    COMPANY_WEBSITE "https://palnor.example"
    DESCRIPTION "Stereo peak limiter with tube saturation and EBU R128 metering"
    PLUGIN_MANUFACTURER_CODE Zelp
    PLUGIN_CODE Paln
    FORMATS VST3 LV2 Standalone AU                # AU is built on macOS only
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE                 # `make run` installs into ~/.vst3 and ~/.lv2
    VST3_CATEGORIES Fx Dynamics
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX ZelPalnorAU                  # entry points ZelPalnorAUEntry, ZelPalnorAUFactory
    LV2URI "${PALNOR_LV2_URI}")

target_sources(PalnorLimiter PRIVATE plugin/PluginEntry.cpp plugin/Lv2PortDetails.cpp)

# The format wrappers come from a patched copy of JUCE's plug-in client module.
include(cmake/JuceWrapperPatches.cmake)

# The module configuration must be the same in the wrappers as in the library. The wrappers
# see only what the shared code target exports, so the module list is exported here.
target_compile_definitions(PalnorLimiter PUBLIC
    ${PALNOR_JUCE_DEFINITIONS}
    JucePlugin_LV2URI="${PALNOR_LV2_URI}")
foreach(module IN LISTS PALNOR_JUCE_MODULES)
    target_compile_definitions(PalnorLimiter PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
# The wrappers take the shared code's include directories, which must hold the SDK headers too.
target_include_directories(PalnorLimiter PRIVATE
    "${JUCE_MODULES_DIR}"
    $<TARGET_PROPERTY:juce::juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:juce::juce_lilv_headers,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(PalnorLimiter PRIVATE palnor_gui)

# Hosts see the formats' entry points and nothing else: not the JUCE inside (hidden at compile
# time), and not the standard library's templates that hidden visibility cannot hide.
foreach(format IN ITEMS VST3 LV2)
    target_link_options(PalnorLimiter_${format} PRIVATE
        "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/PluginExports.map")
    set_property(TARGET PalnorLimiter_${format} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/PluginExports.map")
endforeach()

# The Standalone's application is the project's own, which starts with the input unmuted on a JACK
# server (plugin/StandaloneApplication.cpp says why).
target_compile_definitions(PalnorLimiter PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
if(TARGET PalnorLimiter_Standalone)
    target_sources(PalnorLimiter_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/plugin/StandaloneApplication.cpp")
endif()

# The Standalone registers with a JACK server under the plug-in's name, not JUCE's "JUCEJack".
set_property(SOURCE "${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    TARGET_DIRECTORY palnor_juce APPEND PROPERTY COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Palnor Limiter\"")
