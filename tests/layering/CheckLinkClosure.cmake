# Fails when the targets in CLOSURE_FILE (one program's link closure, written when the build was
# configured) include one matching FORBIDDEN, or lack REQUIRED, which shows that the closure
# was walked at all.
cmake_minimum_required(VERSION 3.22)
file(STRINGS "${CLOSURE_FILE}" closure)
if(NOT REQUIRED IN_LIST closure)
    message(FATAL_ERROR "${TARGET} does not link ${REQUIRED}; its closure holds: ${closure}")
endif()
foreach(linked IN LISTS closure)
    if(linked MATCHES "${FORBIDDEN}")
        message(FATAL_ERROR "${TARGET} links ${linked}, which brings the plug-in's processor or the framework's window modules into it")
    endif()
endforeach()
message(STATUS "${TARGET} links only: ${closure}")
