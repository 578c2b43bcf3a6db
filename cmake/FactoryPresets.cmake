# The factory presets, all written from one data file, presets/FactoryPresets.txt:
# - the VST3 preset files, NAME.vstpreset, in build/presets/vst3/ (where the per-user install and
#   the package take them from), rewritten whenever the bank or the tool changes;
# - the LV2 presets, written into the LV2 bundle after every link (the framework's helper writes
#   manifest.ttl anew each time), and a change of the bank relinks the bundle;
# - the bank's text compiled into the programs that find a preset by name (va_add_factory_bank).
# (Cache variables, so that the tools' and tests' folders see them too.)
set(VA_PRESET_BANK "${CMAKE_SOURCE_DIR}/presets/FactoryPresets.txt" CACHE INTERNAL "the factory bank's data file")
set(VA_VST3_PRESETS_DIR "${CMAKE_BINARY_DIR}/presets/vst3" CACHE INTERNAL "where the build writes the VST3 preset files")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VA_PRESET_BANK}")

# The bank's text as a C++ string, for vapresets::builtInBankText().
file(READ "${VA_PRESET_BANK}" va_preset_bank_text)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/presets/FactoryBankText.cpp" CONTENT
"// Written by CMake from presets/FactoryPresets.txt.
#include \"tools/presets/FactoryBank.h\"

juce::String vapresets::builtInBankText()
{
    return juce::String::fromUTF8 (R\"vabank(@va_preset_bank_text@)vabank\");
}
" @ONLY)

# Adds the bank (its parser, the preset-file format and the built-in text) to a target; with
# WITH_PROCESSOR also the code that applies a preset to a processor (for targets that link
# va_shared_code).
function(va_add_factory_bank target)
    cmake_parse_arguments(arg "WITH_PROCESSOR" "" "" ${ARGN})
    target_sources(${target} PRIVATE
        "${CMAKE_SOURCE_DIR}/tools/presets/FactoryBank.cpp"
        "${CMAKE_SOURCE_DIR}/tools/presets/Vst3PresetFile.cpp"
        "${CMAKE_BINARY_DIR}/presets/FactoryBankText.cpp")
    if(arg_WITH_PROCESSOR)
        target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tools/presets/PresetParameters.cpp")
    endif()
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
endfunction()

add_executable(va-presets "${CMAKE_SOURCE_DIR}/tools/presets/PresetWriter.cpp" "${CMAKE_SOURCE_DIR}/tools/lv2ttl/Lv2Turtle.cpp")
target_link_libraries(va-presets PRIVATE va_shared_code)
va_add_factory_bank(va-presets WITH_PROCESSOR)

set(va_vst3_presets_stamp "${VA_VST3_PRESETS_DIR}/.written")
add_custom_command(OUTPUT "${va_vst3_presets_stamp}"
    COMMAND ${va_build_step_env} "$<TARGET_FILE:va-presets>" vst3 "${VA_PRESET_BANK}" "${VA_VST3_PRESETS_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${va_vst3_presets_stamp}"
    DEPENDS va-presets "${VA_PRESET_BANK}"
    COMMENT "Writing the factory presets as VST3 preset files"
    VERBATIM)
add_custom_target(VASaturator_VST3_Presets ALL DEPENDS "${va_vst3_presets_stamp}")

if(VA_BUILD_LV2)
    add_dependencies(VASaturator_LV2 va-presets)
    set_property(TARGET VASaturator_LV2 APPEND PROPERTY LINK_DEPENDS "${VA_PRESET_BANK}")
    add_custom_command(TARGET VASaturator_LV2 POST_BUILD
        COMMAND ${va_build_step_env} "$<TARGET_FILE:va-presets>" lv2 "${VA_PRESET_BANK}" "$<TARGET_FILE:VASaturator_LV2>" "${va_lv2_uri}"
        VERBATIM)
endif()
