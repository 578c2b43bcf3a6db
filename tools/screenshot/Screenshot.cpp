// va-screenshot: renders the plug-in window (the scaling editor with the meters and
// the I/O strip, exactly as createEditor() builds it) to a PNG file, without a window.
//
//   va-screenshot --out window.png [--scale 1.0] [--theme light|dark]
//
// The processor is prepared and fed a few blocks of a sine first, with the editor's
// and the widgets' refreshes run in between as their timers would, so that the curve
// shows the stretch the music reaches and the meters show levels. The user's settings
// are never touched: the tool works in a temporary settings folder of its own.

#include "family/SharedSettings.h"
#include "family/gui/ScalingEditor.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

namespace
{
enum ExitCode
{
    success = 0,
    usageError = 1,
    writeError = 2
};

struct Options
{
    double scale = 1.0;
    bool dark = false;
    juce::File output;
};

const char* const usage =
    "usage: va-screenshot --out FILE.png [--scale S] [--theme light|dark]\n"
    "  --out FILE.png   where to write the picture (required)\n"
    "  --scale S        window scale, 0.7 to 2.5 (default 1.0: 828 x 598 pixels)\n"
    "  --theme T        light (default) or dark\n";

bool parse (const juce::StringArray& args, Options& options, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            error = {};
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return false;
        }
        const auto value = args[++i];
        if (arg == "--out")
        {
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--scale")
        {
            options.scale = value.getDoubleValue();
            if (! value.containsOnly ("0123456789.") || options.scale < family::ScalingEditor::minimumScale
                || options.scale > family::ScalingEditor::maximumScale)
            {
                error = "--scale must be a number from 0.7 to 2.5, not \"" + value + "\"";
                return false;
            }
        }
        else if (arg == "--theme")
        {
            if (value != "light" && value != "dark")
            {
                error = "--theme must be light or dark, not \"" + value + "\"";
                return false;
            }
            options.dark = value == "dark";
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.output == juce::File())
    {
        error = "--out is required";
        return false;
    }
    return true;
}

void setParameter (ArdoAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Runs what the editor's, the meters' and the strip's timers run. */
void refresh (family::ScalingEditor& window, ArdoAudioProcessorEditor& content)
{
    content.timerCallback();
    if (window.inMeter != nullptr)
        window.inMeter->timerCallback();
    if (window.outMeter != nullptr)
        window.outMeter->timerCallback();
    if (window.strip != nullptr)
        window.strip->timerCallback();
}

int render (const Options& options)
{
    ArdoAudioProcessor processor;
    processor.apvts.state.setProperty ("darkMode", options.dark, nullptr);
    setParameter (processor, "shape", 1.0f); // Warm
    setParameter (processor, "drive", 35.0f);
    setParameter (processor, "tone", 10.0f);
    setParameter (processor, "h3", -30.0f); // the 3rd set by hand, with the curve's own level marked
    setParameter (processor, "h3on", 1.0f);
    setParameter (processor, "gainMatch", 1.0f);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    family::writeSharedSetting ("scale", options.scale);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* window = dynamic_cast<family::ScalingEditor*> (editor.get());
    auto* content = window != nullptr ? dynamic_cast<ArdoAudioProcessorEditor*> (window->content.get()) : nullptr;
    if (content == nullptr)
    {
        std::cerr << "va-screenshot: the processor did not build its editor\n";
        return writeError;
    }

    // About a third of a second of a 110 Hz sine at -6 dBFS, refreshed every 33 ms.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const double step = juce::MathConstants<double>::twoPi * 110.0 / sampleRate;
    const float amplitude = juce::Decibels::decibelsToGain (-6.0f);
    double phase = 0.0;
    double sinceRefresh = 0.0;
    for (int b = 0; b < 32; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = amplitude * (float) std::sin (phase);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
            phase += step;
        }
        processor.processBlock (block, midi);

        sinceRefresh += blockSize / sampleRate;
        if (sinceRefresh >= 0.033)
        {
            sinceRefresh -= 0.033;
            refresh (*window, *content);
        }
    }
    refresh (*window, *content);

    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    options.output.getParentDirectory().createDirectory();
    options.output.deleteFile();
    juce::FileOutputStream stream (options.output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "va-screenshot: cannot write " << options.output.getFullPathName() << "\n";
        return writeError;
    }
    std::cout << options.output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return success;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;
    if (! parse (args, options, error))
    {
        if (error.isEmpty())
        {
            std::cout << usage;
            return success;
        }
        std::cerr << "va-screenshot: " << error << "\n" << usage;
        return usageError;
    }

    // A settings folder of our own: the window scale is read from it, and closing the
    // window writes to it.
    const auto settings = juce::File::createTempFile ("va-screenshot");
    settings.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);

    int result = success;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        result = render (options);
    }
    settings.deleteRecursively();
    return result;
}
