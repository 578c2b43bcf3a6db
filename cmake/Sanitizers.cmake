# Sanitizer builds, applied to every target of the tree (JUCE included).
# -g1 keeps line tables for the reports at little cost in build time.
if(VA_SANITIZE STREQUAL "address")
    # float-cast-overflow is not part of GCC's "undefined" group; clang only checks
    # float-to-integer conversions with it, which is what we want from both.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(VA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=thread)
elseif(NOT VA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VA_SANITIZE must be empty, 'address' or 'thread'")
endif()
