# Debian's juce_audio_formats decodes FLAC and Ogg Vorbis through the system codec
# libraries but does not link them: every target that compiles the module links these.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VA_CODECS REQUIRED IMPORTED_TARGET GLOBAL flac vorbisenc vorbisfile vorbis ogg)
