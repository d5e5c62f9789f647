# The one version number is the project's (`project(... VERSION)` in CMakeLists.txt). The plug-in
# formats take it from the framework's own use of PROJECT_VERSION; the library's code takes it
# from engine/Version.cpp, the only file that sees it, so that a new version recompiles one file.
set_property(SOURCE "${PROJECT_SOURCE_DIR}/engine/Version.cpp" TARGET_DIRECTORY palnor_dsp
    APPEND PROPERTY COMPILE_DEFINITIONS "PALNOR_VERSION=\"${PROJECT_VERSION}\"")
