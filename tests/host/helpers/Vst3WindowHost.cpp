// va_vst3_window_host: a small VST3 host on JUCE's own VST3 hosting that automates every
// parameter of a plug-in from its audio thread, with the plug-in's window open or closed, and
// counts on that thread what a real-time thread must not do.
//
//   va_vst3_window_host BUNDLE [--window] [--blocks N]
//
// It loads the bundle as a host does, prepares the plug-in at 48 kHz in stereo with 256-sample
// blocks and, with --window, opens the plug-in's window in a window of its own (under the X
// server in DISPLAY) and keeps the message loop running on the main thread. An audio thread of
// its own processes N blocks (default 400) of a sine; every 16th block, before the block, it
// moves every parameter to a quarter from one end of its range or the other (switches and
// choices flip), as a host's automation does. Counted around each process call, on the audio
// thread only: heap allocations, locks and waits, and writes (a message posted to a message
// thread is a write to its pipe). It prints one line for the first call and one for the others:
//
//   first call: allocations A locks L writes W
//   other calls: N calls, C changes, allocations A locks L writes W
//
// (the changes made before the first call are not among the C).
//
// Exit codes: 0 measured, 1 bad command line, 2 the plug-in did not load or its window did not open.

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/WriteCounter.h"
#include "support/XErrorTrap.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int automateEvery = 16;

struct Counts
{
    std::size_t allocations = 0, locks = 0, writes = 0;
};

std::ostream& operator<< (std::ostream& out, const Counts& c)
{
    return out << "allocations " << c.allocations << " locks " << c.locks << " writes " << c.writes;
}

int fail (const juce::String& message)
{
    std::cerr << "va_vst3_window_host: " << message << std::endl;
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::String bundle;
    bool openWindow = false;
    int blocks = 400;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument == "--window")
            openWindow = true;
        else if (argument == "--blocks" && i + 1 < argc)
            blocks = juce::jlimit (2, 100000, juce::String (argv[++i]).getIntValue());
        else if (bundle.isEmpty() && ! argument.startsWith ("--"))
            bundle = argument;
        else
        {
            std::cerr << "usage: va_vst3_window_host BUNDLE [--window] [--blocks N]" << std::endl;
            return 1;
        }
    }
    if (bundle.isEmpty())
    {
        std::cerr << "usage: va_vst3_window_host BUNDLE [--window] [--blocks N]" << std::endl;
        return 1;
    }

    testing_support::installXErrorTrap();
    const juce::ScopedJuceInitialiser_GUI juceRunning;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
        return fail ("no VST3 plug-in in " + bundle);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    if (plugin == nullptr)
        return fail ("cannot create the plug-in: " + error);
    plugin->setPlayConfigDetails (2, 2, rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);

    const auto runMessagesFor = [] (int milliseconds)
    { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component window;
    if (openWindow)
    {
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return fail ("the plug-in made no window");
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        runMessagesFor (500); // mapped, attached and painted
        if (! window.isOnDesktop() || editor->getWidth() <= 0)
            return fail ("the plug-in's window did not open");
    }

    auto& parameters = plugin->getParameters();
    Counts first, others;
    std::size_t changes = 0;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (0.0575 * (double) (b * blockSize + i)));
            if (b % automateEvery == 0)
                for (auto* parameter : parameters)
                {
                    parameter->setValue ((b / automateEvery) % 2 == 0 ? 0.75f : 0.25f);
                    changes += b > 0 ? 1 : 0;
                }

            testing_support::AllocationCounter allocations;
            testing_support::LockCounter locks;
            testing_support::WriteCounter writes;
            plugin->processBlock (buffer, midi);
            auto& counts = b == 0 ? first : others;
            counts.allocations += allocations.count();
            counts.locks += locks.count();
            counts.writes += writes.count();
            midi.clear();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        done = true;
    });
    while (! done)
        runMessagesFor (10);
    audio.join();

    std::cout << "first call: " << first << "\n"
              << "other calls: " << blocks - 1 << " calls, " << changes << " changes, " << others << std::endl;

    if (editor != nullptr)
    {
        window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
        runMessagesFor (100);
    }
    plugin->releaseResources();
    plugin.reset();
    return 0;
}
