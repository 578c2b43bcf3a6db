// The audio thread against the message thread: processBlock runs on a thread of
// its own, as in a host, while this (the message) thread reads the meters and the
// published values through the editor's widgets, carries "live" changes through
// the live watcher, and saves and loads the state.
//
// Every suite here has "Concurrent" in its name: the ThreadSanitizer build runs
// exactly these (ctest -R Concurrent). Each test runs for a few hundred
// milliseconds of wall time; the assertions are about values, never about time.

#include "family/gui/ScalingEditor.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr float sineLevel = 0.5f;
constexpr double sineHz = 997.0;

void setParam (ArdoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float raw (ArdoAudioProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

/** Runs processBlock on a thread of its own over a stereo sine of known level, as
    a host's audio thread does, until stopped. `beforeBlock` runs on that thread
    before each block (host automation). Counts blocks and non-finite output. */
class AudioThread
{
public:
    AudioThread (ArdoAudioProcessor& p, std::function<void (int)> beforeBlock = {})
        : processor (p), automation (std::move (beforeBlock)), buffer (2, blockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return blockCount.load(); }
    int nonFiniteSamples() const { return nonFinite.load(); }

private:
    void run()
    {
        juce::MidiBuffer midi;
        double phase = 0.0;
        const double step = 6.283185307179586 * sineHz / rate;
        for (int block = 0; running; ++block)
        {
            if (automation)
                automation (block);
            for (int i = 0; i < blockSize; ++i, phase += step)
            {
                buffer.setSample (0, i, sineLevel * (float) std::sin (phase));
                buffer.setSample (1, i, -sineLevel * (float) std::sin (phase));
            }
            processor.processBlock (buffer, midi);
            int bad = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    bad += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
            nonFinite += bad;
            ++blockCount;
        }
    }

    ArdoAudioProcessor& processor;
    std::function<void (int)> automation;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 };
    std::atomic<int> nonFinite { 0 };
    std::thread thread;
};

/** Repeats the message thread's work for about 300 ms, and at least until the audio
    thread has run `minBlocks` blocks (a slow sanitizer build may need longer),
    giving queued messages a chance to run between rounds. Returns the rounds run. */
int whileAudioRuns (const AudioThread& audio, const std::function<void (int)>& work, int minBlocks = 40)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto enough = start + std::chrono::milliseconds (300);
    const auto giveUp = start + std::chrono::seconds (20);
    int round = 0;
    while (Clock::now() < giveUp && (Clock::now() < enough || audio.blocks() < minBlocks))
    {
        work (round++);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return round;
}

/** Every juce::Timer in a component tree, as the message loop would call them. */
void tickTimers (juce::Component& root)
{
    if (auto* timer = dynamic_cast<juce::Timer*> (&root))
        timer->timerCallback();
    for (auto* child : root.getChildren())
        tickTimers (*child);
}

/** Counts the latency reports a host would receive, and those made off the message thread. */
struct LatencyReports : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        ++reports;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }

    std::atomic<int> reports { 0 };
    std::atomic<int> offMessageThread { 0 };
};

class ConcurrentProcessing : public ::testing::Test
{
protected:
    void SetUp() override { testing_support::clearSettings(); }
    void TearDown() override { testing_support::clearSettings(); }
};
} // namespace

TEST_F (ConcurrentProcessing, EditorWidgetsReadMetersWhileAudioRuns)
{
    ArdoAudioProcessor p;
    setParam (p, "gainMatch", 1.0f);
    p.prepareToPlay (rate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* scaling = dynamic_cast<family::ScalingEditor*> (editor.get());
    ASSERT_NE (scaling, nullptr);
    ASSERT_NE (scaling->inMeter, nullptr);
    ASSERT_NE (scaling->outMeter, nullptr);

    // The host automates the output trim on the audio thread while the strip's knob
    // reads it on the message thread.
    AudioThread audio (p, [&p] (int block) { if (block % 16 == 0) setParam (p, "trim", (float) (block / 16 % 7 - 3)); });
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    int nonFiniteMatch = 0;
    whileAudioRuns (audio, [&] (int round)
    {
        tickTimers (*editor);
        nonFiniteMatch += std::isfinite (p.io.matchShownDb.load()) ? 0 : 1;
        if (round % 8 == 0)
        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, true);
        }
    });
    audio.stop();
    tickTimers (*editor);

    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    EXPECT_EQ (nonFiniteMatch, 0);
    // The input meter sits before the engine: it must have seen the sine's level,
    // whichever blocks it read (a 997 Hz sine sampled at 48 kHz peaks within
    // 0.3 % of its amplitude in the sample-peak mode the meters start in).
    EXPECT_NEAR (scaling->inMeter->maxPeak, sineLevel, 0.01f);
    EXPECT_TRUE (std::isfinite (scaling->outMeter->maxPeak));
    EXPECT_GT (scaling->outMeter->maxPeak, 0.0f);
    EXPECT_GT (p.blocksProcessed.load(), 0);
}

TEST_F (ConcurrentProcessing, LiveSwitchedOnTheAudioThreadIsReportedOnTheMessageThread)
{
    ArdoAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    LatencyReports listener;
    p.addListener (&listener);

    // Host automation of "live" arrives on the audio thread, every few blocks, and at
    // last leaves it on. The message thread looks now and then; a change that ends
    // where it started is none, so it is left on: that must be reported.
    {
        std::atomic<bool> endOn { false };
        AudioThread audio (p, [&p, &endOn] (int block)
        {
            if (block % 6 == 0)
                setParam (p, "live", endOn.load() || (block / 6) % 2 == 0 ? 1.0f : 0.0f);
        });
        whileAudioRuns (audio, [] (int) {});
        endOn = true;
        const int blocksThen = audio.blocks();
        while (audio.blocks() < blocksThen + 12)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        audio.stop();
        EXPECT_EQ (audio.nonFiniteSamples(), 0);
    }
    // Whatever is still pending runs now, as the message loop would.
    p.liveWatcher.handleUpdateNowIfNeeded();
    p.removeListener (&listener);

    EXPECT_GT (listener.reports.load(), 0);
    EXPECT_EQ (listener.offMessageThread.load(), 0);
    const bool liveOn = raw (p, "live") > 0.5f;
    EXPECT_EQ ((bool) p.engine.live, liveOn);
    EXPECT_EQ (p.getLatencySamples(), liveOn ? 0 : p.engine.latency);
}

TEST_F (ConcurrentProcessing, StateSavedAndLoadedWhileAudioRuns)
{
    // Two saved states that differ in every parameter, mode switches included.
    const auto stateOf = [] (float drive, float tone, float shape, float mix, float h, float on, float gain, float sw)
    {
        ArdoAudioProcessor source;
        setParam (source, "drive", drive);
        setParam (source, "tone", tone);
        setParam (source, "shape", shape);
        setParam (source, "mix", mix);
        for (int n = 2; n <= 6; ++n)
        {
            setParam (source, ("h" + juce::String (n)).toRawUTF8(), h - (float) n);
            setParam (source, ("h" + juce::String (n) + "on").toRawUTF8(), on);
        }
        setParam (source, "trim", gain);
        setParam (source, "inGain", -gain);
        for (const char* id : { "gainMatch", "bypass", "delta", "live" })
            setParam (source, id, sw);
        juce::MemoryBlock chunk;
        source.getStateInformation (chunk);
        return chunk;
    };
    const juce::MemoryBlock states[] = { stateOf (10.0f, -40.0f, 2.0f, 50.0f, -12.0f, 1.0f, 3.5f, 1.0f),
                                         stateOf (85.0f, 60.0f, 1.0f, 80.0f, -40.0f, 0.0f, -6.0f, 0.0f) };
    const auto valuesOf = [] (const juce::MemoryBlock& chunk)
    {
        ArdoAudioProcessor reader;
        reader.setStateInformation (chunk.getData(), (int) chunk.getSize());
        std::map<juce::String, float> values;
        for (auto* parameter : reader.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
            values[id] = raw (reader, id);
        }
        return values;
    };
    const std::map<juce::String, float> expected[] = { valuesOf (states[0]), valuesOf (states[1]) };
    ASSERT_NE (expected[0], expected[1]);

    ArdoAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    AudioThread audio (p);
    int mismatches = 0;
    const int rounds = whileAudioRuns (audio, [&] (int round)
    {
        const auto& state = states[round % 2];
        p.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        mismatches += valuesOf (saved) == expected[round % 2] ? 0 : 1;
    });
    audio.stop();
    p.liveWatcher.handleUpdateNowIfNeeded();

    EXPECT_GT (rounds, 1);
    EXPECT_EQ (mismatches, 0) << "a state saved right after a load differs from the loaded one";
    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    const bool liveOn = raw (p, "live") > 0.5f;
    EXPECT_EQ (liveOn, expected[(rounds - 1) % 2].at ("live") > 0.5f);
    EXPECT_EQ (p.getLatencySamples(), liveOn ? 0 : p.engine.latency);
}

TEST_F (ConcurrentProcessing, ThemeClickedWhileTheHostSavesAndLoadsOnAnotherThread)
{
    // A host may save (and load) the state on a thread of its own while the user
    // clicks the theme button: the click writes the state tree that the save copies.
    // Every chunk saved meanwhile is whole, with a theme that is one of the two.
    ArdoAudioProcessor p;
    ArdoAudioProcessorEditor editor (p);
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, broken { 0 };
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
            const auto theme = xml != nullptr ? xml->getStringAttribute ("darkMode", "0") : juce::String();
            broken += xml != nullptr && xml->getNumChildElements() == 20 && (theme == "0" || theme == "1") ? 0 : 1;
            if (saves.fetch_add (1) % 8 == 7)
                p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
    });

    for (int clicks = 0; clicks < 100 || saves.load() < 100; ++clicks)
        editor.themeButton.onClick();
    stop = true;
    host.join();

    EXPECT_EQ (broken.load(), 0);
    const bool dark = p.ioDark();
    editor.themeButton.onClick();
    EXPECT_NE (p.ioDark(), dark);
}
