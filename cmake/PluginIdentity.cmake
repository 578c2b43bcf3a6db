# What the plug-in says it is and how the framework is configured for it: the same for the
# VST3 and LV2 bundles (plugin/) and the standalone app (standalone/), each a juce_add_plugin
# target of its own. (COMPANY_EMAIL, empty, is given at each call: an empty item does not
# survive a list.)
set(VA_LV2_URI "https://veltro.audio/plugins/va-saturator")
set(VA_PLUGIN_IDENTITY
    PRODUCT_NAME "VA Saturator"
    DESCRIPTION "Saturation for mono and stereo tracks"
    COMPANY_NAME "Veltro Audio"
    COMPANY_WEBSITE "https://veltro.audio"
    BUNDLE_ID audio.veltro.vasaturator
    VERSION 1.8.5
    PLUGIN_MANUFACTURER_CODE Vltr
    PLUGIN_CODE Sat1
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_CURL FALSE
    NEEDS_WEB_BROWSER FALSE)

# The plug-in reads and writes no audio files. juce_dsp still brings in juce_audio_formats
# (its convolution can load impulse responses from files), so the module is built without
# the FLAC and Ogg Vorbis codecs, whose system libraries the bundles would otherwise need.
set(VA_PLUGIN_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
