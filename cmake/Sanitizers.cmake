# Sanitizer builds, applied to every target of the tree (JUCE included).
#
# Configure them with CMAKE_BUILD_TYPE=RelWithDebInfo: its flags become -O1 with
# line tables (-g1) and NDEBUG, fast enough for the checks and about half the
# compile time of JUCE's -O3 (which it adds for Release only).
if(NOT VA_SANITIZE STREQUAL "")
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()

if(VA_SANITIZE STREQUAL "address")
    # float-cast-overflow is not part of GCC's "undefined" group; clang only checks
    # float-to-integer conversions with it, which is what we want from both.
    # Every finding stops the program, except that a left shift of a negative value
    # and a signed overflow only report, so that scripts/sanitizers/ubsan.supp can
    # exempt the framework's FLAC reader and number reader (see there); with
    # halt_on_error=1 any other such report still stops.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                        -fsanitize-recover=shift-base,signed-integer-overflow -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(VA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=thread)
elseif(NOT VA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VA_SANITIZE must be empty, 'address' or 'thread'")
endif()
