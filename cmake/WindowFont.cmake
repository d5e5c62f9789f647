# The window's typeface: DejaVu Sans, regular and bold, from Debian's fonts-dejavu-core, cut at
# build time to the characters a window of this plug-in can show (Latin-1 and Latin Extended-A,
# dashes, quotes and a few signs) and embedded in the window's library. The window looks the same
# on every machine, whatever fonts it has, and the framework's FreeType typeface, which asks the
# kerning of every character of a font for each glyph it loads, asks a few hundred instead of
# some 6,000. The outlines, advances and kerning pairs of the characters kept are the font's own.
find_program(PALNOR_PYFTSUBSET pyftsubset REQUIRED) # Debian's fonttools
set(PALNOR_WINDOW_FONT_DIR "/usr/share/fonts/truetype/dejavu")
set(PALNOR_WINDOW_FONT_CHARACTERS "U+0020-007E,U+00A0-017F,U+2013-2014,U+2018-201E,U+2022,U+2026,U+2030,U+2039-203A,U+20AC,U+2122,U+2212")
set(window_font_out "${CMAKE_BINARY_DIR}/window-font")

set(window_font_files)
foreach(face IN ITEMS DejaVuSans DejaVuSans-Bold)
    set(source "${PALNOR_WINDOW_FONT_DIR}/${face}.ttf")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${source} is missing: the window's typeface comes from Debian's fonts-dejavu-core")
    endif()
    # The legacy 'kern' table is the one FreeType's kerning reads; the subsetter would drop it
    # beside the layout tables the framework does not use.
    add_custom_command(OUTPUT "${window_font_out}/${face}.ttf"
        COMMAND "${PALNOR_PYFTSUBSET}" "${source}" "--unicodes=${PALNOR_WINDOW_FONT_CHARACTERS}"
                --legacy-kern --drop-tables+=FFTM,MATH --output-file=${window_font_out}/${face}.ttf
        DEPENDS "${source}"
        COMMENT "Cutting ${face} to the window's characters"
        VERBATIM)
    list(APPEND window_font_files "${window_font_out}/${face}.ttf")
endforeach()

set(PALNOR_WINDOW_FONT_SOURCE "${window_font_out}/WindowFontData.cpp")
add_custom_command(OUTPUT "${PALNOR_WINDOW_FONT_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${PALNOR_WINDOW_FONT_SOURCE}" -DNAMESPACE=window_font_data
            "-DNAMES=regular|bold" "-DFILES=${window_font_out}/DejaVuSans.ttf|${window_font_out}/DejaVuSans-Bold.ttf"
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    DEPENDS ${window_font_files} "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    VERBATIM)
file(MAKE_DIRECTORY "${window_font_out}")
