#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace host_testing
{
/** How the host hands the plug-in its block-length options (the buf-size extension's maximum,
    minimum and nominal block lengths). */
enum class BlockLengthOptions
{
    asIntegers,          ///< atom:Int of 4 bytes, as the options extension means them
    asEightByteIntegers, ///< atom:Int with a size of 8, the value in a 64-bit integer (Audacity 3.2)
    asLongs,             ///< atom:Long of 8 bytes
    asFourByteLongs,     ///< atom:Long with a size of 4
    asDoubles,           ///< atom:Double of 8 bytes
    asEightByteFloats,   ///< atom:Float with a size of 8, the value in a double
};

/** A bare LV2 host for the tests, on lilv and the LV2 C API: it instantiates the plug-in of one
    bundle with the features the framework's LV2 wrapper asks for (URID map, bounded block length,
    options), runs it in stereo with an lv2:enabled port of its own, sends parameter values as
    patch:Set messages, and can open the plug-in's own window in an X window of its own, drive
    the window's event loop through the UI's idle interface and click in it.

    run() may be called on a thread of the caller's (the audio thread); the window's functions
    belong on the thread that made the host (the UI thread). Nothing in run() allocates or locks
    on the host's side: buffers are sized when the host is made. */
class Lv2TestHost
{
public:
    Lv2TestHost (const juce::File& bundle, const char* pluginUri, double sampleRate, int maxBlockLength,
                 BlockLengthOptions options = BlockLengthOptions::asIntegers);
    ~Lv2TestHost();

    /** False when the plug-in refused to instantiate (or the bundle had no such plug-in). */
    bool instantiated() const;

    /** The host's bypass switch: the lv2:enabled port (on means processing). */
    void setEnabled (bool enabled);

    /** Queues a patch:Set of one parameter, by its ID, for the next run(). */
    void setParameter (const juce::String& id, float value);

    /** Processes the stereo buffer in place, in one run() call (at most maxBlockLength samples). */
    void run (juce::AudioBuffer<float>& audio);

    /** The latency the plug-in last wrote to its latency port. */
    float latency() const;

    /** The value the plug-in last reported for a parameter on its notify port (a patch:Set, as
        the framework's wrapper sends one for every change made in the plug-in's window), or
        NaN when it has reported none since the host was made. */
    float reportedValue (const juce::String& id) const;

    /** Opens the plug-in's window as a child of an X window of the host's. False when there is no
        X display or the UI refused. */
    bool openWindow();
    /** Lets the window handle what is pending (the UI's idle callback), for the given time. */
    void idleFor (int milliseconds);
    struct WindowSize
    {
        int width = 0, height = 0;
    };
    /** The plug-in window's size in pixels. */
    WindowSize windowSize() const;
    /** A click of the left button at this point of the plug-in window (the X events a pointer
        makes, sent to the window), then idles until the window has handled it. */
    void clickWindow (int x, int y);
    void closeWindow();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace host_testing
