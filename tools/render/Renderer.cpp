#include "tools/render/Renderer.h"

#include <algorithm>
#include <iostream>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace vahost
{
namespace
{
/** A progress bar on stderr. On a terminal one line is redrawn at each whole percent; into a
    pipe or file a line is written at each tenth, so that logs stay readable. */
class ProgressBar
{
public:
    explicit ProgressBar (bool shouldShow) : shown (shouldShow), redraw (stderrIsTerminal()) {}

    void update (double fraction)
    {
        auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (! redraw)
            percent -= percent % 10;
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;

        constexpr int width = 40;
        const auto filled = percent * width / 100;
        std::cerr << (redraw ? "\r" : "") << "rendering [" << juce::String::repeatedString ("#", filled)
                  << juce::String::repeatedString ("-", width - filled) << "] "
                  << juce::String (percent).paddedLeft (' ', 3) << "%" << (redraw ? "" : "\n") << std::flush;
    }

    void finish()
    {
        if (shown && redraw && lastPercent >= 0)
            std::cerr << std::endl;
        shown = false;
    }

    ~ProgressBar() { finish(); }

private:
    static bool stderrIsTerminal()
    {
       #if JUCE_WINDOWS
        return false;
       #else
        return isatty (STDERR_FILENO) != 0;
       #endif
    }

    bool shown;
    const bool redraw;
    int lastPercent = -1;

    JUCE_DECLARE_NON_COPYABLE (ProgressBar)
};
} // namespace

Outcome render (HostedPlugin& plugin, const juce::AudioBuffer<float>& input, const RenderSettings& settings,
                juce::AudioFormatWriter& writer)
{
    const int channels = input.getNumChannels();
    if (const auto outcome = plugin.prepare (settings.sampleRate, settings.blockSize, channels); outcome.failed())
        return outcome;

    auto& instance = plugin.instance();
    const juce::int64 length = input.getNumSamples();
    const juce::int64 latency = settings.compensateLatency ? std::max (0, instance.getLatencySamples()) : 0;
    const juce::int64 total = length + latency;

    const int bufferChannels = std::max ({ channels, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> block (bufferChannels, settings.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress ((double) length >= progressBarSeconds * settings.sampleRate);

    for (juce::int64 position = 0; position < total;)
    {
        const auto count = (int) std::min<juce::int64> (settings.blockSize, total - position);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), bufferChannels, count);
        view.clear();

        const auto available = (int) juce::jlimit<juce::int64> (0, count, length - position);
        for (int channel = 0; channel < channels && available > 0; ++channel)
            view.copyFrom (channel, 0, input, channel, (int) position, available);

        instance.processBlock (view, midi);
        midi.clear();

        // Output sample i belongs to input sample i - latency: the first `latency` are dropped.
        const auto skip = (int) juce::jlimit<juce::int64> (0, count, latency - position);
        if (count > skip && ! writer.writeFromAudioSampleBuffer (view, skip, count - skip))
        {
            plugin.release();
            return Outcome::fail (ExitCode::output, "writing the output file failed");
        }

        position += count;
        progress.update ((double) position / (double) total);
    }

    progress.finish();
    plugin.release();
    return Outcome::ok();
}
} // namespace vahost
