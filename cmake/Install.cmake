# What `cmake --install` puts where, below the prefix (`make install` uses /usr/local, the Debian
# package /usr): the folders hosts search for plug-ins, the programs, the manual pages, the
# desktop entry with its icon, the shell completion and the documents.
#
# The plug-in folders are lib/lv2 and lib/vst3 on every distribution, never a multiarch libdir:
# hosts look there.

include(GNUInstallDirs)

set(PALNOR_PACKAGE_NAME "palnor-limiter")
set(PALNOR_MAINTAINER "Zel <packages@palnor.example>")
set(PALNOR_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${PALNOR_PACKAGE_NAME}")
set(PALNOR_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(PALNOR_GENERATED_DIR "${CMAKE_BINARY_DIR}/packaging")

# The manual page of `palnor`, generated from its own help texts once it is linked; manual pages
# and the changelog are compressed, as Debian keeps them.
add_custom_command(
    OUTPUT "${PALNOR_GENERATED_DIR}/palnor.1.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PALNOR_GENERATED_DIR}"
    COMMAND "${PALNOR_PACKAGING_DIR}/make-manpage.sh" "$<TARGET_FILE:palnor>" "${PALNOR_GENERATED_DIR}/palnor.1"
    COMMAND gzip -9nf "${PALNOR_GENERATED_DIR}/palnor.1"
    DEPENDS palnor "${PALNOR_PACKAGING_DIR}/make-manpage.sh"
    COMMENT "Writing the manual page palnor(1) from palnor's help texts"
    VERBATIM)
add_custom_command(
    OUTPUT "${PALNOR_GENERATED_DIR}/palnor-limiter.1.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PALNOR_GENERATED_DIR}"
    COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh "${PALNOR_PACKAGING_DIR}/palnor-limiter.1" "${PALNOR_GENERATED_DIR}/palnor-limiter.1.gz"
    DEPENDS "${PALNOR_PACKAGING_DIR}/palnor-limiter.1"
    VERBATIM)
# CHANGELOG.md in the Debian changelog's form, which the package's doc folder holds.
add_custom_command(
    OUTPUT "${PALNOR_GENERATED_DIR}/changelog.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PALNOR_GENERATED_DIR}"
    COMMAND sh -c "\"$1\" \"$2\" \"$3\" \"$4\" | gzip -9n > \"$5\"" sh
        "${PALNOR_PACKAGING_DIR}/debian-changelog.sh" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
        "${PALNOR_PACKAGE_NAME}" "${PALNOR_MAINTAINER}" "${PALNOR_GENERATED_DIR}/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PALNOR_PACKAGING_DIR}/debian-changelog.sh"
    VERBATIM)
add_custom_target(palnor_documents ALL DEPENDS
    "${PALNOR_GENERATED_DIR}/palnor.1.gz"
    "${PALNOR_GENERATED_DIR}/palnor-limiter.1.gz"
    "${PALNOR_GENERATED_DIR}/changelog.gz")

# The bundles as the build made them (the LV2's description is written after linking), from
# where the framework puts them; their files are data to the system, none executable.
set(PALNOR_ARTEFACTS "${PROJECT_BINARY_DIR}/PalnorLimiter_artefacts/$<CONFIG>")
install(DIRECTORY "${PALNOR_ARTEFACTS}/LV2/PalnorLimiter.lv2"
    DESTINATION "lib/lv2"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY "${PALNOR_ARTEFACTS}/VST3/PalnorLimiter.vst3"
    DESTINATION "lib/vst3"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS palnor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(PROGRAMS "$<TARGET_FILE:PalnorLimiter_Standalone>"
    DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME "${PALNOR_PACKAGE_NAME}")

# Stripped when asked (`cmake --install --strip`, the package) as Debian strips: the bundles and
# the Standalone are installed as files, which install() does not strip by itself, and its own
# stripping of `palnor` leaves the compiler's notes.
install(CODE "set(palnor_strip \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE palnor_unstripped
            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/PalnorLimiter.lv2/*.so"
            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/PalnorLimiter.vst3/*.so")
        list(APPEND palnor_unstripped "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/palnor-limiter"
                                      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/palnor")
        foreach(binary IN LISTS palnor_unstripped)
            execute_process(COMMAND "${palnor_strip}" --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

install(FILES "${PALNOR_GENERATED_DIR}/palnor.1.gz" "${PALNOR_GENERATED_DIR}/palnor-limiter.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PALNOR_PACKAGING_DIR}/palnor-limiter.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PALNOR_PACKAGING_DIR}/palnor-limiter.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${PALNOR_PACKAGING_DIR}/palnor.bash-completion"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME palnor)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PALNOR_GENERATED_DIR}/changelog.gz" "${PALNOR_PACKAGING_DIR}/copyright"
    DESTINATION "${PALNOR_DOC_DIR}")
