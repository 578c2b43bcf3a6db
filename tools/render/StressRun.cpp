#include "tools/render/StressRun.h"

#include "tools/render/NumberText.h"
#include "tools/render/ParameterValues.h"

#include "support/AllocationCounter.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

namespace vahost
{
namespace
{
constexpr int preparedSizes[] = { 16384, 4096, 512, 64 };
constexpr int largestBlock = 16384;

/** Blocks of random automation per visit; the state is saved every saveEvery blocks and
    restored restoreAfter blocks later. */
constexpr int automatedBlocks = 200;
constexpr int saveEvery = 50;
constexpr int restoreAfter = 10;

/** The loud burst and the silence after it, in seconds. The slowest filter of the plug-in's
    path (the DC blocker, 12 Hz) would take about 1.2 s to decay from full scale into the
    denormal range if nothing flushed it. */
constexpr double burstSeconds = 0.1;
constexpr double silenceSeconds = 1.5;

/** Latency check: silence before the impulse (the mix glides for 30 ms after preparation),
    the impulse's height, and how long after the reported latency the output is searched. */
constexpr double settleSeconds = 0.05;
constexpr float impulseHeight = 0.5f;
constexpr int searchMargin = 4096;

/** Messages of the plug-in (a latency report, say) get their turn after this many blocks. */
constexpr int blocksPerMessagePump = 128;

juce::String layoutText (int channels) { return channels == 1 ? "mono" : "stereo"; }

/** One automatable parameter and how it is written. */
struct Automated
{
    const HostedParameter* hosted = nullptr;
    ValueRange::Kind kind = ValueRange::Kind::number;
    int steps = 0; ///< choice and toggle: the number of values
};

/** The input for the automated blocks: a sine and white noise, each at its own level,
    changed at random between blocks. */
class StressSignal
{
public:
    explicit StressSignal (juce::Random& r) : random (r) {}

    void vary (double sampleRate)
    {
        // Off one time in five, else -40 to +12 dBFS.
        const auto level = [this]
        { return random.nextInt (5) == 0 ? 0.0f : std::pow (10.0f, (random.nextFloat() * 52.0f - 40.0f) / 20.0f); };
        sineLevel = level();
        noiseLevel = level();
        increment = juce::MathConstants<double>::twoPi * (20.0 + random.nextDouble() * 0.45 * sampleRate) / sampleRate;
    }

    void fill (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto tone = sineLevel * (float) std::sin (phase);
            phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, i, tone + noiseLevel * (random.nextFloat() * 2.0f - 1.0f));
        }
    }

private:
    juce::Random& random;
    float sineLevel = 0.0f, noiseLevel = 0.0f;
    double phase = 0.0, increment = 0.1;

    JUCE_DECLARE_NON_COPYABLE (StressSignal)
};

class StressRun
{
public:
    StressRun (HostedPlugin& p, const StressSettings& s)
        : plugin (p), instance (p.instance()), settings (s), random (s.seed), signal (random),
          block (2, largestBlock)
    {
        for (const auto& hosted : plugin.parameters())
        {
            const auto range = rangeOf (*hosted.parameter);
            automated.push_back ({ &hosted, range.kind, range.names.size() });
        }
    }

    Outcome run (juce::String& summary)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto elapsed = [&] { return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0; };

        if (automated.empty())
            return Outcome::fail (ExitCode::stress, "stress: the plug-in has no parameters to automate");
        for (const auto* id : { "mix", "inGain", "trim", "gainMatch", "bypass", "delta", "live" })
            if (plugin.find (id) == nullptr)
                return Outcome::fail (ExitCode::stress, juce::String ("stress: the plug-in has no parameter '") + id + "'");

        for (round = 1;; ++round)
        {
            if (const auto outcome = runRound(); outcome.failed())
                return outcome;
            if (settings.seconds > 0.0 ? elapsed() >= settings.seconds : round >= settings.rounds)
                break;
        }

        plugin.release();
        summary = describe (elapsed());
        return Outcome::ok();
    }

private:
    enum class Phase
    {
        automation,
        silence,
        latency
    };

    //==============================================================================
    Outcome runRound()
    {
        std::vector<std::pair<int, double>> visits;
        for (const int channels : { 1, 2 })
            for (const auto rate : stressRates)
                visits.emplace_back (channels, rate);
        for (int i = (int) visits.size() - 1; i > 0; --i)
            std::swap (visits[(size_t) i], visits[(size_t) random.nextInt (i + 1)]);

        for (const auto& [channels, rate] : visits)
        {
            layout = channels;
            sampleRate = rate;
            prepared = preparedSizes[visitCount++ % (int) std::size (preparedSizes)];
            if (const auto outcome = prepare(); outcome.failed())
                return outcome;
            if (const auto outcome = automate(); outcome.failed())
                return outcome;
            if (const auto outcome = burstAndSilence(); outcome.failed())
                return outcome;
            if (const auto outcome = measureLatencies(); outcome.failed())
                return outcome;
        }
        return Outcome::ok();
    }

    Outcome prepare()
    {
        plugin.release();
        if (const auto outcome = plugin.prepare (sampleRate, prepared, layout); outcome.failed())
            return Outcome::fail (ExitCode::stress, "stress: " + outcome.message + context());
        ++preparations;
        return Outcome::ok();
    }

    //==============================================================================
    /** A random block size among 0, the listed sizes and the prepared size, up to the prepared size. */
    int randomBlockSize()
    {
        std::vector<int> sizes { 0, prepared };
        for (const int size : stressBlockSizes)
            if (size <= prepared)
                sizes.push_back (size);
        return sizes[(size_t) random.nextInt ((int) sizes.size())];
    }

    void automateParameters()
    {
        for (const auto& a : automated)
        {
            auto* parameter = a.hosted->parameter;
            float value = parameter->getValue();
            if (a.kind == ValueRange::Kind::number)
                value = random.nextInt (16) == 0 ? (float) random.nextInt (2) : random.nextFloat();
            else if (random.nextInt (8) == 0)
                value = (float) random.nextInt (a.steps) / (float) std::max (1, a.steps - 1);
            parameter->setValue (value);
            ++parameterWrites;
        }
    }

    Outcome automate()
    {
        currentPhase = Phase::automation;
        juce::MemoryBlock saved;
        juce::StringArray savedValues;
        int saveBlock = -1;

        for (int b = 0; b < automatedBlocks; ++b)
        {
            if (b % saveEvery == 0)
            {
                savedValues = valueTexts();
                instance.getStateInformation (saved);
                saveBlock = b;
            }
            else if (b == saveBlock + restoreAfter)
            {
                if (const auto outcome = restore (saved, savedValues); outcome.failed())
                    return outcome;
            }

            if (b % 16 == 0)
                signal.vary (sampleRate);
            automateParameters();
            const int size = randomBlockSize();
            if (const auto outcome = process (size, [this] (auto& view) { signal.fill (view); }); outcome.failed())
                return outcome;
            blockSizesSeen[size] = true;
        }
        return Outcome::ok();
    }

    Outcome restore (const juce::MemoryBlock& saved, const juce::StringArray& savedValues)
    {
        instance.setStateInformation (saved.getData(), (int) saved.getSize());
        ++restores;

        const auto restored = valueTexts();
        for (int i = 0; i < restored.size(); ++i)
            if (restored[i] != savedValues[i])
                return Outcome::fail (ExitCode::stress, "stress: after restoring a saved state " + automated[(size_t) i].hosted->id
                                                            + " is " + restored[i] + ", saved as " + savedValues[i] + context());

        juce::MemoryBlock again;
        instance.getStateInformation (again);
        if (again != saved)
            return Outcome::fail (ExitCode::stress, "stress: the state saved right after a restore differs from the restored one ("
                                                        + juce::String ((int) again.getSize()) + " bytes, restored "
                                                        + juce::String ((int) saved.getSize()) + ")" + context());
        return Outcome::ok();
    }

    //==============================================================================
    Outcome burstAndSilence()
    {
        currentPhase = Phase::silence;
        setText ("bypass", "off");
        const auto burst = (juce::int64) (burstSeconds * sampleRate);
        const auto silence = (juce::int64) (silenceSeconds * sampleRate);

        for (juce::int64 done = 0; done < burst + silence;)
        {
            const auto size = (int) std::min<juce::int64> (std::max (1, randomBlockSize()), burst + silence - done);
            const bool silent = done >= burst;
            const auto fill = [&] (juce::AudioBuffer<float>& view)
            {
                if (silent)
                    view.clear();
                else
                    for (int c = 0; c < view.getNumChannels(); ++c)
                        for (int i = 0; i < view.getNumSamples(); ++i)
                            view.setSample (c, i, random.nextBool() ? 1.0f : -1.0f);
            };
            if (const auto outcome = process (size, fill); outcome.failed())
                return outcome;

            if (silent)
            {
                for (int c = 0; c < layout; ++c)
                    for (int i = 0; i < size; ++i)
                        if (const auto x = std::abs (block.getSample (c, i)); x > 0.0f && x < FLT_MIN)
                            return Outcome::fail (ExitCode::stress, "stress: denormal output " + juce::String (x, 3, true)
                                                                        + " at channel " + juce::String (c) + ", "
                                                                        + formatNumber ((double) (done - burst + i) / sampleRate)
                                                                        + " s into silence" + context (size));
                silentSamples += size;
            }
            done += size;
        }
        return Outcome::ok();
    }

    //==============================================================================
    Outcome measureLatencies()
    {
        currentPhase = Phase::latency;
        // Each visit starts in the mode the last one ended in, so every check sees the
        // report change.
        for (int k = 0; k < 2; ++k)
        {
            liveMode = ! liveMode;
            if (const auto outcome = measureLatency (liveMode); outcome.failed())
                return outcome;
        }
        return Outcome::ok();
    }

    Outcome measureLatency (bool live)
    {
        static const char* const dryPath[][2] = { { "mix", "0" },         { "inGain", "0" }, { "trim", "0" },
                                                  { "gainMatch", "off" }, { "bypass", "off" }, { "delta", "off" } };
        for (const auto* setting : dryPath)
            setText (setting[0], setting[1]);
        setText ("live", live ? "on" : "off");

        // An empty block hands the values over before the plug-in is prepared again, so that
        // preparation already sees the mode.
        if (const auto outcome = process (0, [] (auto&) {}); outcome.failed())
            return outcome;
        if (const auto outcome = prepare(); outcome.failed())
            return outcome;

        const int reported = instance.getLatencySamples();
        const auto impulseAt = (juce::int64) (settleSeconds * sampleRate);
        const auto length = impulseAt + std::max (0, reported) + searchMargin;
        juce::int64 peakAt = -1;
        float peak = 0.0f;

        for (juce::int64 done = 0; done < length;)
        {
            const auto size = (int) std::min<juce::int64> (randomBlockSize(), length - done);
            const auto fill = [&] (juce::AudioBuffer<float>& view)
            {
                view.clear();
                if (impulseAt >= done && impulseAt < done + size)
                    for (int c = 0; c < view.getNumChannels(); ++c)
                        view.setSample (c, (int) (impulseAt - done), impulseHeight);
            };
            if (const auto outcome = process (size, fill); outcome.failed())
                return outcome;

            for (int i = 0; i < size; ++i)
                for (int c = 0; c < layout; ++c)
                    if (std::abs (block.getSample (c, i)) > std::abs (peak))
                    {
                        peak = block.getSample (c, i);
                        peakAt = done + i;
                    }
            done += size;
        }

        const auto measured = peakAt - impulseAt;
        const auto mode = juce::String (live ? "live" : "oversampled");
        if (measured != reported || std::abs (peak - impulseHeight) > 1.0e-6f)
            return Outcome::fail (ExitCode::stress, "stress: " + mode + " mode reports a latency of " + juce::String (reported)
                                                        + " samples, but an impulse of " + juce::String (impulseHeight)
                                                        + " through the dry path came out as " + juce::String (peak)
                                                        + " after " + juce::String (measured) + " samples" + context());
        latencies[sampleRate][live ? 1 : 0] = reported;
        return Outcome::ok();
    }

    //==============================================================================
    /** Processes one block of the given size after fill() wrote its input, and checks that
        every output sample is finite. */
    template <typename Fill>
    Outcome process (int size, Fill&& fill)
    {
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), layout, size);
        fill (view);
        std::size_t allocations = 0;
        {
            testing_support::AllocationCounter counter;
            instance.processBlock (view, midi);
            allocations = counter.count();
        }
        midi.clear();

        if (allocations > 0)
            return Outcome::fail (ExitCode::stress, "stress: the process call allocated " + juce::String ((juce::int64) allocations)
                                                        + (allocations == 1 ? " time" : " times") + context (size));

        for (int c = 0; c < layout; ++c)
            for (int i = 0; i < size; ++i)
                if (! std::isfinite (view.getSample (c, i)))
                    return Outcome::fail (ExitCode::stress, "stress: output sample " + juce::String (i) + " of channel "
                                                                + juce::String (c) + " is " + juce::String (view.getSample (c, i))
                                                                + context (size));

        ++blocks;
        samples += size;
        if (blocks % blocksPerMessagePump == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        return Outcome::ok();
    }

    void setText (const char* id, const char* text)
    {
        const auto* hosted = plugin.find (id);
        float value = 0.0f;
        if (hosted != nullptr && ! normalisedValue (*hosted, text, value).failed())
            hosted->parameter->setValue (value);
    }

    /** Every parameter's value as the plug-in writes it. */
    juce::StringArray valueTexts() const
    {
        juce::StringArray texts;
        for (const auto& a : automated)
            texts.add (valueText (*a.hosted->parameter, a.hosted->parameter->getValue()));
        return texts;
    }

    /** Where the run is, for a failure message: ", at 96000 Hz, stereo, ..., parameters: ...". */
    juce::String context (int blockSize = -1) const
    {
        static const char* const phaseNames[] = { "automation", "silence after a burst", "latency check" };
        juce::String text;
        text << ", at " << formatNumber (sampleRate) << " Hz, " << layoutText (layout) << ", prepared for "
             << prepared << " samples";
        if (blockSize >= 0)
            text << ", block of " << blockSize;
        text << " (" << phaseNames[(int) currentPhase] << ", round " << round << ", seed " << settings.seed
             << "); parameters: ";
        juce::StringArray values;
        for (const auto& a : automated)
            values.add (a.hosted->id + "=" + valueText (*a.hosted->parameter, a.hosted->parameter->getValue()));
        return text + values.joinIntoString (", ");
    }

    juce::String describe (double seconds) const
    {
        juce::StringArray sizes;
        for (const auto& [size, seen] : blockSizesSeen)
            sizes.add (juce::String (size));

        juce::String text;
        text << "stress: passed: seed " << settings.seed << ", " << round << (round == 1 ? " round" : " rounds") << " in "
             << juce::String (seconds, 1) << " s\n"
             << "  " << preparations << " preparations (" << (int) std::size (stressRates)
             << " rates x mono and stereo per round, prepared for 16384, 4096, 512 and 64 samples)\n"
             << "  " << blocks << " blocks, " << samples << " samples per channel; block sizes "
             << sizes.joinIntoString (" ") << "\n"
             << "  " << (int) automated.size() << " parameters automated every block (" << parameterWrites
             << " writes); " << restores << " states restored between blocks\n"
             << "  all output finite; no denormals in " << silentSamples << " samples of silence after bursts\n"
             << "  " << (testing_support::countsCAllocations() ? "no heap allocation in any process call (the wrappers' and the plug-in's)"
                                                                : "heap allocations not counted in this build")
             << "\n"
             << "  latency reported = measured (samples), oversampled / live:";
        for (const auto& [rate, pair] : latencies)
            text << " " << formatNumber (rate) << " Hz " << pair[0] << "/" << pair[1] << ";";
        return text.trimCharactersAtEnd (";") + "\n";
    }

    //==============================================================================
    HostedPlugin& plugin;
    juce::AudioPluginInstance& instance;
    const StressSettings settings;
    juce::Random random;
    StressSignal signal;
    std::vector<Automated> automated;

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    int round = 0, visitCount = 0;
    double sampleRate = 48000.0;
    int layout = 2, prepared = largestBlock;
    Phase currentPhase = Phase::automation;
    bool liveMode = true;

    juce::int64 blocks = 0, samples = 0, parameterWrites = 0, silentSamples = 0;
    int preparations = 0, restores = 0;
    std::map<int, bool> blockSizesSeen;
    std::map<double, std::array<int, 2>> latencies;

    JUCE_DECLARE_NON_COPYABLE (StressRun)
};
} // namespace

Outcome runStress (HostedPlugin& plugin, const StressSettings& settings, juce::String& summary)
{
    StressRun run (plugin, settings);
    return run.run (summary);
}
} // namespace vahost
