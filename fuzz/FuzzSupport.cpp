/*
 * Loads fuzz input into a processor as saved state and aborts when the result breaks a rule.
 * initialise() has to run first, because instances() builds both processors on first use and they
 * should find the private folder and JUCE in place. loadAndCheck() then loads, checks the
 * parameters, renders a block and passes the saved state on to the mirror for comparison. Both
 * processors live on from one input to the next.
 */
#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fuzz_support
{
namespace
{
std::string& privateRoot()
{
    static std::string root;
    return root;
}

void removePrivateRoot()
{
    std::error_code ignored;
    if (! privateRoot().empty())
        std::filesystem::remove_all (privateRoot(), ignored);
}

struct Instances
{
    ArdoAudioProcessor processor;
    ArdoAudioProcessor mirror;
    // As long as the block size given to prepareToPlay(); the two have to agree.
    juce::AudioBuffer<float> block { 2, 64 };
};

Instances& instances()
{
    // Never destroyed: the process ends inside libFuzzer, and JUCE's singletons
    // would otherwise go before the processors that use them.
    static auto* made = [] {
        auto* i = new Instances();
        // Only this one renders audio; the mirror just loads state and is read back.
        i->processor.prepareToPlay (48000.0, 64);
        return i;
    }();
    return *made;
}

// The lookup is dereferenced unchecked, so id must exist in the tree; callers take it from the
// processor's own parameters.
float rawValue (ArdoAudioProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }
} // namespace

void initialise()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/va-fuzz-XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder name
    // from here on.
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("va-fuzz: cannot make a private settings folder");
        std::abort();
    }
    privateRoot() = pattern;
    // Registered after the string in privateRoot() was constructed, so the handler runs before
    // that string is destroyed.
    std::atexit (removePrivateRoot);
    const auto config = pattern + "/config";
    std::filesystem::create_directory (config);
    ::setenv ("HOME", pattern.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    // Kept for the whole run, like the host's message thread.
    static auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    (void) juceRunning;
}

juce::File configHome()
{
    return juce::File (privateRoot()).getChildFile ("config");
}

ArdoAudioProcessor& processor()
{
    return instances().processor;
}

void fail (const juce::String& message)
{
    std::fprintf (stderr, "\n*** va-fuzz check failed: %s\n", message.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

void checkParameters (ArdoAudioProcessor& p, const char* when)
{
    if (p.getParameters().size() != 20)
        fail (juce::String (when) + ": " + juce::String (p.getParameters().size()) + " parameters instead of twenty");
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            fail ("a parameter without a range");

        const auto id = ranged->getParameterID();
        const auto& range = ranged->getNormalisableRange();
        const float normalised = ranged->getValue();
        const float raw = rawValue (p, id);
        // NaN compares false with both bounds, so the range tests alone would let it through.
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail (juce::String (when) + ": \"" + id + "\" normalised value " + juce::String (normalised));
        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            fail (juce::String (when) + ": \"" + id + "\" raw value " + juce::String (raw) + " outside "
                  + juce::String (range.start) + " .. " + juce::String (range.end));
    }
}

juce::MemoryBlock chunkAround (const char* text, std::size_t length)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt stores the low byte first, which puts the tag's characters in reading order. The
    // length leaves out the closing zero: 5 bytes of text make a chunk of 4 + 4 + 5 + 1 = 14
    // bytes.
    out.writeInt (0x21324356);
    out.writeInt ((int) length);
    out.write (text, length);
    out.writeByte (0);
    // The stream may have grown the block beyond what was written; flushing trims it to size
    // before it is returned.
    out.flush();
    return block;
}

void runPendingMessages()
{
    static int calls = 0;
    // Dispatches on calls 512, 1024 and so on, for about 2 ms, so most inputs do not pay for it.
    if (++calls % 512 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

void loadAndCheck (const void* data, std::size_t size)
{
    auto& i = instances();
    auto& p = i.processor;
    // The size parameter is an int, so a larger size is capped instead of wrapping to a negative
    // number.
    p.setStateInformation (data, (int) std::min<std::size_t> (size, (std::size_t) std::numeric_limits<int>::max()));
    checkParameters (p, "after loading");

    // What the live watcher's update would do later on the message thread.
    p.liveWatcher.handleUpdateNowIfNeeded();
    (void) p.ioDark();

    // A short block with the loaded settings: every sample finite.
    juce::MidiBuffer midi;
    // Refilled for each input, since processBlock() works in place. The channel offset makes left
    // and right differ.
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < i.block.getNumSamples(); ++s)
            i.block.setSample (c, s, 0.8f * std::sin (0.3f * (float) s + (float) c));
    p.processBlock (i.block, midi);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < i.block.getNumSamples(); ++s)
            if (! std::isfinite (i.block.getSample (c, s)))
                fail ("non-finite output after loading");

    // Saving and loading again changes nothing.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // A second processor takes the saved chunk, because reloading into p would leave only p to
    // compare with itself.
    i.mirror.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameters (i.mirror, "after loading the saved state");
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        // Compared exactly, with no tolerance. NaN, which never equals itself, has already been
        // ruled out by checkParameters().
        if (! juce::exactlyEqual (rawValue (p, id), rawValue (i.mirror, id)))
            fail ("\"" + id + "\" is " + juce::String (rawValue (p, id)) + " but " + juce::String (rawValue (i.mirror, id))
                  + " after saving and loading again");
    }
    // The theme is not one of the parameters, so the loop above does not cover it.
    if (p.theme.isDark() != i.mirror.theme.isDark())
        fail ("the theme changed on saving and loading again");

    // Comes last so that dispatched messages cannot alter either processor between saving and
    // comparing.
    runPendingMessages();
}
} // namespace fuzz_support
