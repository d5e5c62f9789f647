set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # Paths relative to the checkout and no working directory in the hash, so that every clone
    # and worktree of the project shares one cache, however the build is started.
    set(PALNOR_CCACHE_LAUNCHER "${CMAKE_COMMAND}" -E env
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 "${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${PALNOR_CCACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${PALNOR_CCACHE_LAUNCHER})
endif()

# The limiter and the loudness engine promise the same bits in every build type and on
# every machine: no contraction into fused multiply-adds and no value-changing optimisations.
add_compile_options(-ffp-contract=off -fno-fast-math)

# One switch for a sanitizer build: address+undefined, or thread for the threading tests.
set(PALNOR_SANITIZER "" CACHE STRING "Sanitizer build: empty, 'address' (with undefined), 'thread' or 'fuzzer' (clang)")
if(PALNOR_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PALNOR_SANITIZER STREQUAL "fuzzer")
    # libFuzzer's coverage everywhere, with address and undefined; its main goes into the fuzzer
    # target alone.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PALNOR_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
