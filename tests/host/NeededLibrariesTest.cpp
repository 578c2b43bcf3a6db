// The libraries the built plug-in binaries ask the dynamic loader for (the DT_NEEDED entries of
// their ELF dynamic section), read straight from the files. A bundle must load on any desktop
// Linux, so it may need only what every desktop has; anything else (audio codecs, sound servers,
// toolkits) would make it fail to load where that library is missing.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <optional>

using namespace host_testing;

namespace
{
/** The DT_NEEDED entries of a 64-bit little-endian ELF file, in order; nothing when the file is
    not such an ELF file or has no dynamic section. Read through the section headers: the dynamic
    section's sh_link names the string table its entries point into. */
std::optional<juce::StringArray> neededLibraries (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    const auto fits = [size] (juce::uint64 offset, juce::uint64 length) { return offset <= size && length <= size - offset; };

    Elf64_Ehdr header;
    if (! fits (0, sizeof (header)))
        return std::nullopt;
    std::memcpy (&header, bytes, sizeof (header));
    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof (Elf64_Shdr))
        return std::nullopt;

    const auto section = [&] (unsigned index, Elf64_Shdr& out)
    {
        const auto offset = header.e_shoff + (juce::uint64) index * sizeof (Elf64_Shdr);
        if (index >= header.e_shnum || ! fits (offset, sizeof (out)))
            return false;
        std::memcpy (&out, bytes + offset, sizeof (out));
        return true;
    };

    for (unsigned i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr dynamic, strings;
        if (! section (i, dynamic) || dynamic.sh_type != SHT_DYNAMIC)
            continue;
        if (! section (dynamic.sh_link, strings) || ! fits (dynamic.sh_offset, dynamic.sh_size)
            || ! fits (strings.sh_offset, strings.sh_size))
            return std::nullopt;

        juce::StringArray needed;
        for (juce::uint64 at = 0; at + sizeof (Elf64_Dyn) <= dynamic.sh_size; at += sizeof (Elf64_Dyn))
        {
            Elf64_Dyn entry;
            std::memcpy (&entry, bytes + dynamic.sh_offset + at, sizeof (entry));
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size)
                continue;
            const auto* name = bytes + strings.sh_offset + entry.d_un.d_val;
            needed.add (juce::String::fromUTF8 (name, (int) strnlen (name, strings.sh_size - entry.d_un.d_val)));
        }
        return needed;
    }
    return std::nullopt;
}

/** What a bundle may need: libraries that every desktop Linux installs, because its desktop
    itself (GTK or Qt, the font stack, image loading) depends on them.
    - the C library and its parts, the dynamic loader, and the C++ runtime of the compiler;
    - FreeType and Fontconfig, through which the framework finds and draws fonts;
    - zlib, libpng and libjpeg: Debian builds the framework's image code against the system's
      copies instead of the framework's bundled ones.
    Not here, and not needed at link time: the X11 libraries, which the framework opens with
    dlopen when the first window is made (a host without a display never loads them), and libcurl,
    which the framework would also open at run time but which this build leaves out
    (JUCE_USE_CURL=0). Audio codecs, ALSA, JACK, OpenGL and GTK must never appear. */
const char* const everyDesktopHas[] = {
    "libc.so.6",        "libm.so.6",        "libdl.so.2",        "libpthread.so.0",    "librt.so.1",
    "ld-linux-x86-64.so.2", "libstdc++.so.6", "libgcc_s.so.1",   "libfreetype.so.6",   "libfontconfig.so.1",
    "libz.so.1",        "libpng16.so.16",   "libjpeg.so.62",
};

juce::StringArray notOnEveryDesktop (const juce::StringArray& needed)
{
    juce::StringArray allowed (everyDesktopHas, (int) std::size (everyDesktopHas));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build links its runtimes into every binary (and links without --as-needed).
    allowed.addArray ({ "libasan.so.8", "libubsan.so.1", "libtsan.so.2" });
#endif
    juce::StringArray extra;
    for (const auto& library : needed)
        if (! allowed.contains (library))
            extra.add (library);
    return extra;
}
} // namespace

TEST (NeededLibraries, TheReaderFindsTheCodecsThatTheCommandLineHostLinks)
{
    // va-render reads FLAC and Ogg Vorbis files through the system codecs: the reader must see them,
    // or a clean result for the bundles would prove nothing.
    const auto needed = neededLibraries (renderTool());
    ASSERT_TRUE (needed.has_value()) << renderTool().getFullPathName();
    EXPECT_TRUE (needed->contains ("libc.so.6")) << needed->joinIntoString (" ");
    EXPECT_TRUE (needed->contains ("libFLAC.so.12")) << needed->joinIntoString (" ");
    EXPECT_TRUE (needed->contains ("libvorbis.so.0")) << needed->joinIntoString (" ");
    EXPECT_FALSE (notOnEveryDesktop (*needed).isEmpty());

    EXPECT_FALSE (neededLibraries (builtBundle().getChildFile ("Contents/Resources/moduleinfo.json")).has_value())
        << "not an ELF file";
}

TEST (NeededLibraries, BundlesNeedOnlyWhatEveryDesktopLinuxHas)
{
    juce::Array<juce::File> binaries { builtBundleBinary() };
#ifdef VA_LV2_BINARY_PATH
    binaries.add (juce::File (VA_LV2_BINARY_PATH));
#endif

    for (const auto& binary : binaries)
    {
        SCOPED_TRACE (binary.getFullPathName());
        const auto needed = neededLibraries (binary);
        ASSERT_TRUE (needed.has_value());
        EXPECT_TRUE (needed->contains ("libc.so.6")) << needed->joinIntoString (" ");
        EXPECT_EQ (notOnEveryDesktop (*needed).joinIntoString (" "), juce::String())
            << "needed: " << needed->joinIntoString (" ");
    }
}
