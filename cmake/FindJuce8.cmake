# JUCE 8 comes from Debian's packages, unpacked by scripts/install-deps.sh into
# third_party/juce8. JUCE_DIR may point elsewhere on the command line.
if(NOT JUCE_DIR)
    file(GLOB _juce_dirs "${CMAKE_SOURCE_DIR}/third_party/juce8/usr/lib/*/cmake/JUCE-8.0.*")
    list(SORT _juce_dirs COMPARE NATURAL)
    list(POP_BACK _juce_dirs _juce_dir)
    if(_juce_dir)
        set(JUCE_DIR "${_juce_dir}" CACHE PATH "Folder of JUCEConfig.cmake")
    endif()
endif()
find_package(JUCE 8.0.6 EXACT CONFIG REQUIRED)
