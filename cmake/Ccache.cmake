# Use ccache when it is installed. The base dir makes cache entries independent of where the
# checkout lives, so a fresh clone in another folder (as CI makes) reuses the cache.
find_program(TARSEL_CCACHE ccache)
if(TARSEL_CCACHE)
    set(_tarsel_ccache_env
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        "CCACHE_NOHASHDIR=true"
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${_tarsel_ccache_env} ${TARSEL_CCACHE})
    message(STATUS "ccache: ${TARSEL_CCACHE}")
endif()
if(TARSEL_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang writes the time a precompiled header was made into it and checks it when the header is used, so
    # ccache could never reuse a compile against it: leave the time out.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
