# cmake -DOUTPUT=file.cpp -DNAMESPACE=ns -DNAMES="a|b" -DFILES="a.bin|b.bin" -P EmbedFiles.cmake
# Writes each file's bytes as a C++ array `ns::NAME` with its size `ns::NAMESize`. The lists are
# separated by "|", which survives a build tool's command line where ";" would not.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Made by cmake/EmbedFiles.cmake at build time; not to be edited.\n#include <cstddef>\n\nnamespace ${NAMESPACE}\n{\n")
foreach(name file IN ZIP_LISTS NAMES FILES)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND text "    extern const unsigned char ${name}[] = {\n        ${bytes}\n    };\n")
    string(APPEND text "    extern const std::size_t ${name}Size = ${size};\n\n")
endforeach()
string(APPEND text "}\n")
file(WRITE "${OUTPUT}" "${text}")
