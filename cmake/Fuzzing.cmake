# libFuzzer builds. Every target of the tree, JUCE included, gets libFuzzer's
# coverage instrumentation, so the fuzzers are guided through the framework's
# XML parser and value trees as well as through our own code. The fuzzers need
# AddressSanitizer (with UBSan) to turn silent memory faults into crashes.
set(VA_FUZZING OFF)
if(VA_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(WARNING "VA_BUILD_FUZZERS needs clang (configure with CC=clang CXX=clang++); no fuzzers are built")
    else()
        if(VA_SANITIZE STREQUAL "")
            set(VA_SANITIZE address)
        elseif(NOT VA_SANITIZE STREQUAL "address")
            message(FATAL_ERROR "VA_BUILD_FUZZERS works with VA_SANITIZE=address only")
        endif()
        add_compile_options(-fsanitize=fuzzer-no-link)
        set(VA_FUZZING ON)
    endif()
endif()
