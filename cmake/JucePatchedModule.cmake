# palnor_patched_juce_modules(PATCH_FOLDER DESTINATION MODULE...)
#
# Copies JUCE's module folders MODULE... into DESTINATION and applies PATCH_FOLDER/*.patch to
# them in the order of their file names (paths relative to the modules' parent folder, see
# cmake/juce-patches/README.md). A patch that no longer applies stops the configure step, so a
# JUCE upgrade cannot silently drop one. Editing, adding or removing a patch reruns the configure
# step. DESTINATION goes before the package's module folder on the include path of whatever
# compiles the copy, so that <module/file> includes find the patched files as well.
#
# The copy is made in a staging folder and only files whose content differs are written to
# DESTINATION: every `make` configures again, and untouched time stamps keep that from rebuilding
# the patched sources each time.
function(palnor_patched_juce_modules patch_folder destination)
    file(GLOB patches CONFIGURE_DEPENDS "${patch_folder}/*.patch")
    list(SORT patches)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    set(staging "${destination}.staging")
    file(REMOVE_RECURSE "${staging}")
    foreach(module IN LISTS ARGN)
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${staging}")
    endforeach()

    find_program(PALNOR_PATCH_PROGRAM patch REQUIRED)
    foreach(patch_file IN LISTS patches)
        execute_process(
            COMMAND "${PALNOR_PATCH_PROGRAM}" --batch --forward --strip=1 --input "${patch_file}"
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "JUCE patch ${patch_file} does not apply:\n${patch_output}")
        endif()
    endforeach()

    file(GLOB_RECURSE staged_files LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
    foreach(staged_file IN LISTS staged_files)
        get_filename_component(target_folder "${destination}/${staged_file}" DIRECTORY)
        file(MAKE_DIRECTORY "${target_folder}")
        file(COPY_FILE "${staging}/${staged_file}" "${destination}/${staged_file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${staging}")
endfunction()
