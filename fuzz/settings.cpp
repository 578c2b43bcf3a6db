// The shared settings files with arbitrary contents. The input is the shared
// file (Quillon/Plugins.settings); when it holds the separator below, what
// follows is the sibling product's file (Tondo/Tondo.settings). An empty part
// means that file is absent. Every reader runs on the files as they are, then
// each kind of click stores a new choice, which must read back; a shared file
// that is refused as unsafe to parse must read as defaults, and is kept aside
// whole at the first click, which saves a fresh file. The sibling's file is only
// ever read.
//
// The files live in the private folder made by fuzz_support::initialise(),
// never in the user's own configuration.
#include "FuzzSupport.h"

#include "family/SharedSettings.h"
#include "family/gui/ScalingEditor.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::string_view separator { "\n--tondo--\n" };

void place (const juce::File& file, std::string_view contents)
{
    if (contents.empty())
    {
        file.deleteFile();
        return;
    }
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (contents.data(), contents.size()))
        fuzz_support::fail ("cannot write " + file.getFullPathName());
}

bool holds (const juce::File& file, std::string_view contents)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // An empty file and an empty expectation have no data pointers to compare.
    return data.getSize() == contents.size()
           && (contents.empty() || std::memcmp (data.getData(), contents.data(), contents.size()) == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view input (reinterpret_cast<const char*> (data), size);
    const auto split = input.find (separator);
    const auto shared = input.substr (0, split);
    const auto sibling = split == std::string_view::npos ? std::string_view() : input.substr (split + separator.size());

    const auto sharedFile = family::settingsFileFor (ThemeState::options ("Quillon", "Plugins"));
    const auto siblingFile = family::settingsFileFor (ThemeState::options ("Tondo", "Tondo"));
    if (! sharedFile.isAChildOf (fuzz_support::configHome()) || ! siblingFile.isAChildOf (fuzz_support::configHome()))
        fuzz_support::fail ("the settings files are not in the private folder");
    place (sharedFile, shared);
    place (siblingFile, sibling);
    family::forgetUnsavedSettings(); // each input as in a process of its own

    // The readers: a new processor's theme fallback, the help flag, the meter mode
    // and the scale a new editor opens at.
    juce::ValueTree tree ("STATE");
    ThemeState theme { &tree, false };
    theme.readFallback();
    family::forgetHelpCache();
    const bool help = family::helpOn();
    const bool truePeak = family::truePeakPreferred();
    const double scale = family::ScalingEditor::rememberedScale();
    if (! std::isfinite (scale) || scale < family::ScalingEditor::minimumScale
        || scale > family::ScalingEditor::maximumScale)
        fuzz_support::fail ("window scale " + juce::String (scale));

    const auto kept = sharedFile.getSiblingFile (sharedFile.getFileName() + ".refused");
    kept.deleteFile();
    const bool refused = ! family::settingsFileSafeToLoad (sharedFile);
    if (refused && (! help || truePeak || scale != 1.0))
        fuzz_support::fail ("a refused settings file did not read as defaults");
    if (refused && ! holds (sharedFile, shared))
        fuzz_support::fail ("reading changed a refused settings file");

    // A click after reading such a file stores its new choice for the next reader.
    const bool dark = theme.isDark();
    theme.toggle();
    ThemeState next { nullptr, ! dark };
    next.readFallback();
    if (next.isDark() == dark)
        fuzz_support::fail ("the theme choice did not reach the settings file");

    family::toggleHelp();
    if (family::helpOn() == help)
        fuzz_support::fail ("the help choice did not reach the settings file");

    family::writeSharedSetting ("truePeak", ! truePeak);
    if (family::truePeakPreferred() == truePeak)
        fuzz_support::fail ("the meter mode did not reach the settings file");

    if (refused && ! holds (kept, shared))
        fuzz_support::fail ("a refused settings file was not kept aside whole");
    if (! family::settingsFileSafeToLoad (sharedFile))
        fuzz_support::fail ("the settings file saved after a click is refused");
    if (! holds (siblingFile, sibling))
        fuzz_support::fail ("the sibling product's settings file was changed");
    return 0;
}
