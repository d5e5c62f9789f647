#include "engine/Version.h"

// Defined on this file alone (cmake/Version.cmake), so that a new version recompiles one file.
#ifndef PALNOR_VERSION
 #error "PALNOR_VERSION comes from the project's version in CMakeLists.txt"
#endif

const char* Version::text() noexcept
{
    return PALNOR_VERSION;
}
