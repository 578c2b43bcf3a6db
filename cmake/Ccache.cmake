# Compiler cache: paths below the source tree are hashed relative to it, so
# checkouts and build folders at the same depth share cached objects. Objects
# with line tables (the sanitizer builds) would otherwise also be keyed by the
# build folder they were compiled in: CCACHE_NOHASHDIR drops it from the key.
find_program(VA_CCACHE ccache)
if(VA_CCACHE)
    set(_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        "CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime" "CCACHE_NOHASHDIR=1" "${VA_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
