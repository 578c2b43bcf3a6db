// The processor's block order around the engine: input gain, gain match, trim,
// latency-aligned bypass, delta listening and the meter taps.
//
// These tests hold whatever the engine does to the signal and whatever latency it
// reports: alignment always uses getLatencySamples(), and where the engine's own
// output is needed it comes from a reference run of an identical processor.

#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

using Params = std::vector<std::pair<const char*, float>>;

void setParam (ArdoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

std::unique_ptr<ArdoAudioProcessor> makeProcessor (int numChannels, const Params& params = {}, int maxBlock = 512)
{
    auto p = std::make_unique<ArdoAudioProcessor>();
    if (numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (p->setBusesLayout (mono));
    }
    for (const auto& [id, value] : params)
        setParam (*p, id, value);
    p->prepareToPlay (rate, maxBlock);
    return p;
}

/** A few tones and a little noise at about -12 dBFS, different on each channel. */
juce::AudioBuffer<float> programme (int numChannels, int numSamples, float gain = 1.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (42);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        buffer.setSample (0, i, gain * (float) (0.3 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 3100.0 * t)
                                                + 0.02 * (random.nextFloat() - 0.5f)));
        if (numChannels > 1)
            buffer.setSample (1, i, gain * (float) (0.25 * std::sin (twoPi * 330.0 * t + 1.0)
                                                    + 0.1 * std::sin (twoPi * 1700.0 * t)
                                                    + 0.02 * (random.nextFloat() - 0.5f)));
    }
    return buffer;
}

/** A view of samples [start, start + length) of a buffer, without copying. */
juce::AudioBuffer<float> slice (juce::AudioBuffer<float>& buffer, int start, int length)
{
    return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
}

/** The input delayed by `latency` samples, silence before it. */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    out.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        if (latency < input.getNumSamples())
            out.copyFrom (c, latency, input, c, 0, input.getNumSamples() - latency);
    return out;
}

/** Runs `input` through processBlock in blocks of `blockSize`, calling before (start)
    ahead of each block. Returns the output. */
template <typename Before>
juce::AudioBuffer<float> run (ArdoAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize, Before&& before)
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples()); // a copy, also of a view
    for (int c = 0; c < input.getNumChannels(); ++c)
        out.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        before (start);
        auto block = slice (out, start, std::min (blockSize, out.getNumSamples() - start));
        p.processBlock (block, midi);
    }
    return out;
}

juce::AudioBuffer<float> run (ArdoAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    return run (p, input, blockSize, [] (int) {});
}

/** Number of samples that differ in any bit between two buffers over [start, end). */
int differingSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start = 0, int end = -1)
{
    if (end < 0)
        end = a.getNumSamples();
    int count = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            count += std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0 ? 1 : 0;
    return count;
}

/** K-weighted power of [start, start + length) of a buffer, with the weigher run over
    everything before it so the filters are settled. */
double loudness (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto& b = const_cast<juce::AudioBuffer<float>&> (buffer);
    family::IoStage::Weigher weigher;
    weigher.power (slice (b, 0, start), rate);
    return weigher.power (slice (b, start, length), rate);
}

/** K-weighted powers of consecutive windows from `start` to the end, filters settled as above. */
std::vector<double> windowLoudness (const juce::AudioBuffer<float>& buffer, int start, int window)
{
    auto& b = const_cast<juce::AudioBuffer<float>&> (buffer);
    family::IoStage::Weigher weigher;
    weigher.power (slice (b, 0, start), rate);
    std::vector<double> powers;
    for (; start + window <= b.getNumSamples(); start += window)
        powers.push_back (weigher.power (slice (b, start, window), rate));
    return powers;
}

double dB (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

class BlockProcessing : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { testing_support::clearSettings(); }
    int channels() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P (Layouts, BlockProcessing, ::testing::Values (2, 1),
                          [] (const auto& layout) { return layout.param == 2 ? std::string ("Stereo") : std::string ("Mono"); });
} // namespace

//==============================================================================
TEST_P (BlockProcessing, DefaultsLeaveTheEnginesOutputUntouched)
{
    auto p = makeProcessor (channels());
    auto reference = makeProcessor (channels());
    const auto input = programme (channels(), 24000);

    // Uneven blocks; the reference runs only the engine driver on the same blocks.
    auto viaBlock = input, viaEngine = input;
    juce::MidiBuffer midi;
    for (int start = 0, size = 1; start < input.getNumSamples(); start += size, size = (size * 7 + 5) % 509 + 1)
    {
        size = std::min (size, input.getNumSamples() - start);
        auto a = slice (viaBlock, start, size), b = slice (viaEngine, start, size);
        p->processBlock (a, midi);
        reference->processMain (b, midi);
    }

    EXPECT_EQ (differingSamples (viaBlock, viaEngine), 0);
    EXPECT_EQ (p->io.matchShownDb.load(), 0.0f);
    EXPECT_EQ (p->io.outTap.channels, channels());
}

TEST_P (BlockProcessing, BypassedBeforePreparationPassesTheDelayedInputAndNeverRunsTheEngine)
{
    auto p = makeProcessor (channels(), { { "bypass", 1.0f }, { "inGain", 6.0f }, { "trim", -3.0f } });
    const auto input = programme (channels(), 6000);
    const auto out = run (*p, input, 256);

    EXPECT_EQ (differingSamples (out, delayed (input, p->getLatencySamples())), 0);
    EXPECT_EQ (p->blocksProcessed.load(), 0);
}

TEST_P (BlockProcessing, BypassFadesOverEightMillisecondsEachWay)
{
    // The input gain keeps the processed signal well apart from the delayed input,
    // whatever the engine does, so the blend shows in every sample.
    const Params params { { "inGain", 6.0f } };
    auto p = makeProcessor (channels(), params);
    auto reference = makeProcessor (channels(), params); // never bypassed
    const int blockSize = 100, onAt = 1000, offAt = 3000, total = 5000;
    const auto input = programme (channels(), total);
    const auto aligned = delayed (input, p->getLatencySamples());

    // The reference gets exactly the blocks for which the tested processor ran its
    // engine, so its output is what that engine produced, also after resuming.
    auto out = input, engineOut = input;
    std::vector<bool> engineRan;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        if (start == onAt || start == offAt)
            setParam (*p, "bypass", start == onAt ? 1.0f : 0.0f);
        const int before = p->blocksProcessed.load();
        auto block = slice (out, start, blockSize);
        p->processBlock (block, midi);
        engineRan.push_back (p->blocksProcessed.load() != before);
        auto engineBlock = slice (engineOut, start, blockSize);
        if (engineRan.back())
            reference->processBlock (engineBlock, midi);
    }

    // Length of a fade: from its first sample to the first from which the output is
    // exactly its destination for good (up to `until`).
    auto fadeLength = [&] (int from, int until, const juce::AudioBuffer<float>& destination)
    {
        int end = until;
        while (end > from && differingSamples (out, destination, end - 1, end) == 0)
            --end;
        return end - from + 1;
    };
    const int toBypass = fadeLength (onAt, offAt, aligned);
    const int back = fadeLength (offAt, total, engineOut);
    RecordProperty ("fade_to_bypass_samples", toBypass);
    RecordProperty ("fade_back_samples", back);
    EXPECT_EQ (toBypass, 384);
    EXPECT_EQ (back, 384);

    // Before the fade the output is the engine's; during both fades it is a linear
    // blend whose share of the delayed input moves by 1/384 per sample.
    EXPECT_EQ (differingSamples (out, engineOut, 0, onAt), 0);
    for (int c = 0; c < channels(); ++c)
        for (int k = 0; k < 384; ++k)
            for (const int from : { onAt, offAt })
            {
                const int i = from + k;
                const float e = engineOut.getSample (c, i), d = aligned.getSample (c, i);
                if (std::abs (d - e) < 0.05f)
                    continue; // too close to tell the shares apart
                const double share = (out.getSample (c, i) - e) / (double) (d - e);
                const double expected = from == onAt ? (k + 1) / 384.0 : 1.0 - (k + 1) / 384.0;
                ASSERT_NEAR (share, expected, 1e-4) << "channel " << c << ", sample " << i;
            }

    // The engine stops with the first block after the one in which the fade ended,
    // and runs again from the block in which the bypass is switched off.
    const int fadeEndBlock = (onAt + toBypass - 1) / blockSize;
    for (int b = 0; b < (int) engineRan.size(); ++b)
        EXPECT_EQ ((bool) engineRan[(size_t) b], b <= fadeEndBlock || b >= offAt / blockSize) << "block " << b;
}

TEST_P (BlockProcessing, DeltaIsTheAlignedInputMinusTheEngineTimesTheTrim)
{
    const float inGainDb = 3.0f, trimDb = -6.0f;
    auto p = makeProcessor (channels(), { { "delta", 1.0f }, { "gainMatch", 1.0f }, { "inGain", inGainDb },
                                          { "trim", trimDb } });
    auto reference = makeProcessor (channels(), { { "inGain", inGainDb } });
    const auto input = programme (channels(), 12000);

    std::vector<float> shown;
    const auto out = run (*p, input, 256, [&] (int start) {
        if (start > 0)
            shown.push_back (p->io.matchShownDb.load());
    });
    const auto engineOut = run (*reference, input, 256);

    // Gains set before preparation apply without a ramp.
    const float g = juce::Decibels::decibelsToGain (inGainDb), t = juce::Decibels::decibelsToGain (trimDb);
    const auto aligned = delayed (input, p->getLatencySamples());
    double largest = 0.0;
    for (int c = 0; c < channels(); ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float expected = (aligned.getSample (c, i) * g - engineOut.getSample (c, i)) * t;
            ASSERT_NEAR (out.getSample (c, i), expected, 1e-6f) << "channel " << c << ", sample " << i;
            largest = std::max (largest, (double) std::abs (out.getSample (c, i)));
        }
    RecordProperty ("delta_peak", std::to_string (largest));

    for (const float s : shown)
        EXPECT_EQ (s, 0.0f);
    EXPECT_EQ (p->deltaOn, 1.0f);
    EXPECT_NE (p->io.matchDb, 0.0f); // tracked all along, never applied
}

TEST (BlockProcessingDelta, BlocksLongerThanTheDryCopyGrowIt)
{
    testing_support::clearSettings();
    auto p = makeProcessor (2, { { "delta", 1.0f } });
    auto reference = makeProcessor (2);
    const auto input = programme (2, 30000);

    // Longer than the 8192-sample dry copy made at construction.
    const auto out = run (*p, input, 10000);
    const auto engineOut = run (*reference, input, 10000);
    EXPECT_GE (p->deltaStage.dry[0].size(), 10000u);
    EXPECT_EQ (p->deltaStage.dry[1].size(), p->deltaStage.dry[0].size());

    const auto aligned = delayed (input, p->getLatencySamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), aligned.getSample (c, i) - engineOut.getSample (c, i), 1e-6f)
                << "channel " << c << ", sample " << i;
}

TEST_P (BlockProcessing, DeltaWithNoWetSignalIsSilence)
{
    auto p = makeProcessor (channels(), { { "delta", 1.0f }, { "mix", 0.0f }, { "inGain", 4.0f } });
    const auto out = run (*p, programme (channels(), 9600), 128);

    // After the engine's 30 ms parameter glide only the aligned dry path is left.
    float largest = 0.0f;
    for (int c = 0; c < channels(); ++c)
        largest = std::max (largest, out.getMagnitude (c, 2400, 7200));
    EXPECT_LE (largest, 1e-6f);
}

TEST_P (BlockProcessing, BypassedStateShowsNoMatchAndFeedsBothTapsTheSame)
{
    auto p = makeProcessor (channels(), { { "gainMatch", 1.0f }, { "inGain", 6.0f } });
    const auto input = programme (channels(), 48000);
    auto out = input;
    juce::MidiBuffer midi;

    auto process = [&] (int start, int length) {
        auto block = slice (out, start, length);
        p->processBlock (block, midi);
    };
    // The first block after preparation is the start-up that the match does not
    // measure; then it settles towards about -6 dB.
    process (0, 12000);
    process (12000, 12000);
    EXPECT_NE (p->io.matchShownDb.load(), 0.0f);

    setParam (*p, "bypass", 1.0f);
    process (24000, 512); // fades to bypass within this block
    const double matchDb = p->io.matchDb;
    for (auto* tap : { &p->io.inTap, &p->io.outTap })
    {
        tap->samples.exchange (0);
        tap->peak[0].exchange (0.0f);
        tap->peak[1].exchange (0.0f);
    }

    process (24512, 1000);
    const auto aligned = delayed (input, p->getLatencySamples());
    EXPECT_EQ (p->io.matchShownDb.load(), 0.0f);
    EXPECT_EQ (p->io.matchDb, matchDb); // the match state holds while bypassed
    for (int c = 0; c < channels(); ++c)
    {
        const float expected = aligned.getMagnitude (c, 24512, 1000);
        EXPECT_EQ (p->io.inTap.peak[(size_t) c].load(), expected);
        EXPECT_EQ (p->io.outTap.peak[(size_t) c].load(), expected);
    }
    EXPECT_EQ (p->io.inTap.samples.load(), 1000);
    EXPECT_EQ (p->io.outTap.samples.load(), 1000);
    EXPECT_EQ (p->io.inTap.channels, channels());
}

TEST_P (BlockProcessing, ZeroSampleBlocksChangeNothing)
{
    // Mid-fade, with gain match primed and a pending change of the input gain.
    const Params params { { "gainMatch", 1.0f }, { "delta", 0.0f } };
    auto p = makeProcessor (channels(), params);
    auto reference = makeProcessor (channels(), params);
    const auto input = programme (channels(), 8000);

    auto snapshot = [] (ArdoAudioProcessor& q) {
        const auto& io = q.io;
        return std::vector<double> { (double) io.ringWrite, io.bypassMix, io.inGainNow, io.outGainNow, io.matchDb,
                                     io.inPower, io.outPower, (double) io.matchPrimed, io.matchShownDb.load(),
                                     (double) io.inTap.samples.load(), (double) io.outTap.samples.load(),
                                     io.outTap.peak[0].load(), (double) q.deltaStage.writePos };
    };

    juce::MidiBuffer midi;
    auto out = input, expected = input;
    for (int start = 0; start < 8000; start += 400)
    {
        for (auto* q : { p.get(), reference.get() })
        {
            if (start == 2000)
                setParam (*q, "bypass", 1.0f);
            if (start == 2400)
                setParam (*q, "inGain", 5.0f);
        }

        if (start == 2400)
        {
            const auto before = snapshot (*p);
            const int blocks = p->blocksProcessed.load();
            juce::AudioBuffer<float> noSamples (channels(), 0);
            p->processBlock (noSamples, midi);
            EXPECT_EQ (snapshot (*p), before);
            EXPECT_EQ (p->blocksProcessed.load(), blocks + 1); // the engine driver still runs
        }

        auto a = slice (out, start, 400), b = slice (expected, start, 400);
        p->processBlock (a, midi);
        reference->processBlock (b, midi);
    }
    EXPECT_EQ (differingSamples (out, expected), 0);
}

namespace
{
/** processBlock with each side's loudness measured where the gain match takes it, in
    a pass of its own: the input after the input-range guard and before the input
    gain, the output after the engine. Every other step as the processor runs it; the
    reference for the processor's one-pass measurement. */
void processMeasuringEachSideInPlace (ArdoAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    auto& io = p.io;
    family::silenceNonFinite (buffer);
    juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(),
                                   std::min (p.getMainBusNumInputChannels(), buffer.getNumChannels()),
                                   buffer.getNumSamples());
    const int n = main.getNumSamples();
    const int latency = p.getLatencySamples();
    juce::MidiBuffer midi;
    const auto engineStep = [&]
    { p.deltaStage.wrapEngine (main, latency, p.deltaOn, [&] { p.processMain (buffer, midi); }); };

    if (n <= 0 || main.getNumChannels() <= 0)
    {
        engineStep();
        return;
    }

    const bool bypassOn = io.bypassOn();
    const int readBase = io.writeBypassLine (main, latency);
    if (io.fullyBypassed (bypassOn))
    {
        io.passDelayedInput (main, readBase);
        return;
    }

    const float inGain = io.inputGainTarget();
    io.followInputGain (inGain);
    io.silenceBeyondInputGain (main, inGain);
    const double inPower = io.inWeigher.power (main, io.sampleRate);
    io.applyInputGain (main, inGain);
    io.feedMeter (io.inTap, main);
    engineStep();
    const double outPower = io.outWeigher.power (main, io.sampleRate);
    const bool matchActive = io.matchActive();
    io.trackMatch (inPower, outPower, n);
    io.applyOutputGain (main, matchActive);
    io.crossfadeBypass (main, readBase, bypassOn);
    family::silenceNonFinite (main);
    io.feedMeter (io.outTap, main);
    io.publishMatch (matchActive);
}

/** Everything of the I/O stage that a block leaves behind, to compare to the bit. */
std::vector<double> stageSnapshot (ArdoAudioProcessor& q)
{
    const auto& io = q.io;
    std::vector<double> values { io.matchDb, io.inPower, io.outPower, io.matchShownDb.load(), io.inGainNow,
                                 io.outGainNow, io.bypassMix, (double) io.matchPrimed, (double) io.primeDelayLeft };
    for (const auto* tap : { &io.inTap, &io.outTap })
        values.insert (values.end(), { tap->peak[0].load(), tap->peak[1].load(), (double) tap->samples.load(),
                                       (double) tap->clipped.load(), (double) tap->flatRun[0], (double) tap->flatRun[1] });
    for (const auto* w : { &io.inWeigher, &io.outWeigher })
        for (const auto* section : { &w->shelf, &w->highPass })
            for (const auto& state : section->state)
                values.insert (values.end(), { state.s1, state.s2 });
    return values;
}
} // namespace

TEST_P (BlockProcessing, OnePassLoudnessGivesWhatMeasuringEachSideInPlaceGives)
{
    // Gain match on, through blocks shorter and longer than the prepared size (whose
    // input cannot be kept) and than the weighers' 1024-sample pairing, input gain moves
    // (with samples it would take out of range), trim, bypass fades, full bypass, delta,
    // silence, samples that are not numbers, true-peak and sample-peak meters, and a
    // second preparation at another rate and size.
    const Params params { { "gainMatch", 1.0f }, { "inGain", 3.0f } };
    auto p = makeProcessor (channels(), params);
    auto reference = makeProcessor (channels(), params);
    const int sizes[] { 512, 1, 77, 1024, 1025, 4096, 333, 0, 511, 2000, 64, 512 };
    auto input = programme (channels(), 60000);
    juce::MidiBuffer midi;

    int start = 0, differing = 0;
    for (int block = 0; block < 120; ++block)
    {
        const int n = sizes[block % (int) std::size (sizes)];
        if (start + n > input.getNumSamples())
            start = 0;
        for (auto* q : { p.get(), reference.get() })
        {
            if (block == 60)
                q->prepareToPlay (44100.0, 300);
            if (block % 10 == 0)
                setParam (*q, "inGain", (float) ((block * 7) % 49 - 24));
            if (block % 13 == 0)
                setParam (*q, "trim", (float) ((block * 5) % 25 - 12));
            setParam (*q, "bypass", (block / 17) % 4 == 1 ? 1.0f : 0.0f);
            setParam (*q, "delta", (block / 23) % 3 == 2 ? 1.0f : 0.0f);
            q->io.truePeak = (block / 40) % 2 == 1;
        }

        auto viaProcessor = slice (input, start, n);
        juce::AudioBuffer<float> viaReference (channels(), n);
        for (int c = 0; c < channels(); ++c)
            viaReference.copyFrom (c, 0, viaProcessor, c, 0, n);
        if (block % 9 == 4 && n > 2)
        {
            viaProcessor.setSample (0, n / 2, std::numeric_limits<float>::quiet_NaN());
            viaReference.setSample (0, n / 2, std::numeric_limits<float>::quiet_NaN());
        }
        if (block % 11 == 5 && n > 2)
        {
            viaProcessor.setSample (channels() - 1, 1, 1.0e38f);
            viaReference.setSample (channels() - 1, 1, 1.0e38f);
        }
        if (block % 19 == 7)
        {
            viaProcessor.clear();
            viaReference.clear();
        }

        p->processBlock (viaProcessor, midi);
        processMeasuringEachSideInPlace (*reference, viaReference);
        differing += differingSamples (viaProcessor, viaReference);
        ASSERT_EQ (stageSnapshot (*p), stageSnapshot (*reference)) << "block " << block << ", " << n << " samples";
        start += n;
    }
    EXPECT_EQ (differing, 0);
    EXPECT_TRUE (p->io.matchPrimed); // the match measured, and applied its correction
    EXPECT_NE (p->io.matchDb, 0.0f);
}

//==============================================================================
TEST (BlockProcessingGainMatch, InputGainMovesTheOutputUpThenBackWithinASecond)
{
    testing_support::clearSettings();
    auto p = makeProcessor (2, { { "gainMatch", 1.0f } }, 256);

    // Quiet steady tones (about -30 dBFS) keep the engine in its linear range. Six
    // seconds settle the 1 s power smoothers to 0.25 % (0.01 dB) before the change.
    const int t0 = 1125 * 256, total = t0 + 3 * 48000;
    const auto input = programme (2, total, 0.1f);

    double powerBefore = 0.0, powerAfter = 0.0;
    float shownBefore = 0.0f;
    const auto out = run (*p, input, 256, [&] (int start) {
        if (start == t0)
        {
            shownBefore = p->io.matchShownDb.load();
            powerBefore = p->io.outPower;
            setParam (*p, "inGain", 6.0f);
        }
        if (start == t0 + 256)
            powerAfter = p->io.outPower;
    });

    // The stored output power follows the input gain at once (x 3.98 for +6 dB, give
    // or take the block's own 0.5 % share of the 1 s smoother).
    RecordProperty ("out_power_ratio", std::to_string (powerAfter / powerBefore));
    EXPECT_NEAR (powerAfter / powerBefore, 3.98, 0.04);

    // Output loudness against the input's (before the input gain), aligned by the latency.
    const auto aligned = delayed (input, p->getLatencySamples());
    auto offsetDb = [&] (int start, int length) {
        return dB (loudness (out, start, length) / loudness (aligned, start, length));
    };

    // Right after the one-block ramp (and the latency) the output is about 6 dB up.
    // The correction moves towards -6 dB with its 0.25 s time constant from the change
    // on, so by the end of the 10 ms window it has taken back at most
    // 6 (1 - e^(-elapsed / 0.25 s)) dB; 0.15 dB is left for the window's own spread.
    const int window = 480;
    const int rampEnd = t0 + 256 + p->getLatencySamples();
    const double jump = offsetDb (rampEnd, window) - offsetDb (t0 - 24000, 24000);
    RecordProperty ("jump_dB", std::to_string (jump));
    EXPECT_LE (jump, 6.1);
    EXPECT_GE (jump, 6.0 * std::exp (-(rampEnd + window - t0) / 12000.0) - 0.15);

    // Then it returns to the loudness of the input: after one second the correction
    // is within e^-4 of its target (0.11 dB of 6 dB).
    const auto outWindows = windowLoudness (out, t0, window), inWindows = windowLoudness (aligned, t0, window);
    int within05 = -1, within01 = -1;
    for (size_t w = 0; w < outWindows.size(); ++w)
    {
        const double off = std::abs (dB (outWindows[w] / inWindows[w]));
        const int at = (int) w * window;
        if (off >= 0.5)
            within05 = -1;
        else if (within05 < 0)
            within05 = at;
        if (off >= 0.1)
            within01 = -1;
        else if (within01 < 0)
            within01 = at;
    }
    RecordProperty ("settled_within_0_5dB_ms", std::to_string (within05 / 48.0));
    RecordProperty ("settled_within_0_1dB_ms", std::to_string (within01 / 48.0));
    EXPECT_LT (std::abs (offsetDb (t0 + 48000, 4800)), 0.25);
    EXPECT_LT (std::abs (offsetDb (total - 24000, 24000)), 0.05);
    EXPECT_GE (within05, 0);
    EXPECT_LE (within05, 48000);

    EXPECT_NEAR (p->io.matchShownDb.load() - shownBefore, -6.0, 0.1);
}

TEST (BlockProcessingGainMatch, MatchOffKeepsTrackingAndSwitchingOnAppliesItInOneBlock)
{
    testing_support::clearSettings();
    auto p = makeProcessor (2, { { "inGain", 6.0f } }, 256);
    const int onAt = 936 * 256, total = onAt + 9600; // switched on after about five seconds
    const auto input = programme (2, total, 0.1f);

    std::vector<float> shown;
    float trackedAtSwitch = 0.0f;
    const auto out = run (*p, input, 256, [&] (int start) {
        if (start == onAt)
        {
            trackedAtSwitch = p->io.matchDb;
            setParam (*p, "gainMatch", 1.0f);
        }
        if (start > 0 && start <= onAt)
            shown.push_back (p->io.matchShownDb.load());
    });

    for (const float s : shown)
        ASSERT_EQ (s, 0.0f);

    // The tracked correction is the loudness ratio of input to processed signal; with
    // the match off the output is the processed signal. The 1 s smoothers leave
    // under 1 % of the start-up after five seconds.
    const double measured = dB (loudness (input, onAt - 24000, 24000) / loudness (out, onAt - 24000, 24000));
    RecordProperty ("tracked_dB", std::to_string (trackedAtSwitch));
    EXPECT_NEAR (trackedAtSwitch, measured, 0.1);

    // Switched on: one ramp block, then the output is as loud as the input.
    EXPECT_NEAR (dB (loudness (out, onAt + 256, 4800) / loudness (input, onAt + 256, 4800)), 0.0, 0.1);
    EXPECT_EQ (p->io.matchShownDb.load(), p->io.matchDb);
}

TEST (BlockProcessingGainMatch, SilenceFreezesTheCorrection)
{
    testing_support::clearSettings();
    auto p = makeProcessor (2, { { "gainMatch", 1.0f }, { "inGain", 6.0f } }, 256);
    auto signal = programme (2, 48000, 0.1f);
    run (*p, signal, 256);

    // The weighting filters ring on for a few milliseconds into the silence; from
    // then on nothing moves.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    run (*p, slice (silence, 0, 4800), 256);
    const float matchDb = p->io.matchDb;
    const double inPower = p->io.inPower;
    EXPECT_NE (matchDb, 0.0f);

    run (*p, silence, 256);
    EXPECT_EQ (p->io.matchDb, matchDb);
    EXPECT_EQ (p->io.inPower, inPower);
    EXPECT_EQ (p->io.matchShownDb.load(), matchDb);
}

//==============================================================================
TEST (BlockProcessingPreparation, ResetsTheStageAndTakesTheMeterMode)
{
    testing_support::clearSettings();
    auto p = makeProcessor (2, { { "gainMatch", 1.0f }, { "inGain", 6.0f }, { "delta", 1.0f } });
    run (*p, programme (2, 9600), 256);
    ASSERT_TRUE (p->io.matchPrimed);
    EXPECT_FALSE (p->io.truePeak.load());
    const int tapSamples = p->io.inTap.samples.load();

    testing_support::writeSettings ("Quillon", "Plugins", [] {
        juce::StringPairArray values;
        values.set ("truePeak", "1");
        return values;
    }());
    setParam (*p, "bypass", 1.0f);
    setParam (*p, "trim", -6.0f);
    p->prepareToPlay (44100.0, 512);

    const auto& io = p->io;
    EXPECT_TRUE (io.truePeak.load());
    EXPECT_EQ (io.sampleRate, 44100.0);
    EXPECT_EQ (io.ringWrite, 0);
    for (const auto& line : io.bypassRing)
        EXPECT_EQ (std::count (line.begin(), line.end(), 0.0f), (long) line.size());
    EXPECT_EQ (io.bypassMix, 1.0f); // prepared while bypassed: no fade
    EXPECT_FALSE (io.matchPrimed);
    EXPECT_EQ (io.matchDb, 0.0f);
    EXPECT_EQ (io.inPower, 0.0);
    EXPECT_EQ (io.outPower, 0.0);
    EXPECT_EQ (io.inGainNow, juce::Decibels::decibelsToGain (6.0f));
    EXPECT_EQ (io.outGainNow, juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_EQ (io.matchShownDb.load(), 0.0f);
    for (const auto* w : { &io.inWeigher, &io.outWeigher })
        for (const auto* section : { &w->shelf, &w->highPass })
            for (const auto& s : section->state)
            {
                EXPECT_EQ (s.s1, 0.0);
                EXPECT_EQ (s.s2, 0.0);
            }
    EXPECT_EQ (io.inTap.samples.load(), tapSamples); // the taps are left alone
    EXPECT_EQ (p->deltaStage.writePos, 0);
    for (const auto& line : p->deltaStage.ring)
    {
        EXPECT_EQ (line.size(), 16384u);
        EXPECT_EQ (std::count (line.begin(), line.end(), 0.0f), 16384);
    }
    testing_support::clearSettings();
}

//==============================================================================
TEST (BlockProcessingSafety, NonFiniteInputSamplesAreTreatedAsSilence)
{
    testing_support::clearSettings();
    struct Case
    {
        const char* name;
        Params params;
    };
    const Case cases[] = {
        { "processing", { { "gainMatch", 1.0f }, { "inGain", 3.0f }, { "trim", -2.0f } } },
        { "delta", { { "delta", 1.0f }, { "gainMatch", 1.0f } } },
        { "bypassed", { { "bypass", 1.0f } } },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor (2, c.params, 256);
        auto reference = makeProcessor (2, c.params, 256);
        p->io.truePeak = true;
        reference->io.truePeak = true;

        auto bad = programme (2, 24000), clean = bad;
        bad.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        bad.setSample (1, 1100, std::numeric_limits<float>::infinity());
        bad.setSample (0, 1200, -std::numeric_limits<float>::infinity());
        clean.setSample (0, 1000, 0.0f);
        clean.setSample (1, 1100, 0.0f);
        clean.setSample (0, 1200, 0.0f);

        const auto out = run (*p, bad, 256);
        const auto expected = run (*reference, clean, 256);

        int nonFinite = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                nonFinite += std::isfinite (out.getSample (ch, i)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0) << c.name;
        EXPECT_EQ (differingSamples (out, expected), 0) << c.name;
        EXPECT_EQ (p->io.matchDb, reference->io.matchDb) << c.name;
        EXPECT_EQ (p->io.outTap.peak[0].load(), reference->io.outTap.peak[0].load()) << c.name;
        EXPECT_EQ (p->io.inTap.clipped.load(), reference->io.inTap.clipped.load()) << c.name;
    }
}

TEST (BlockProcessingSafety, ParameterValuesThatAreNoNumbersCountAsTheDefaults)
{
    // A host or a control that ever put NaN or infinity into a parameter: the audio
    // code reads the parameter's default instead, so the sound is exactly that of an
    // instance at its defaults.
    testing_support::clearSettings();
    const auto input = programme (2, 4800);
    auto reference = makeProcessor (2);
    const auto expected = run (*reference, input, 256);

    const float notNumbers[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() };
    for (auto* parameter : reference->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        for (const float bad : notNumbers)
        {
            SCOPED_TRACE (id + " = " + juce::String (bad));
            auto p = makeProcessor (2);
            p->apvts.getRawParameterValue (id)->store (bad);
            const auto out = run (*p, input, 256);
            EXPECT_EQ (differingSamples (out, expected), 0);
            EXPECT_FLOAT_EQ (out.getMagnitude (0, out.getNumSamples()), expected.getMagnitude (0, out.getNumSamples()));
        }
    }
}

TEST (BlockProcessingSafety, SamplesTheGainsTakeOutOfRangeNeverReachTheHostNorTheMatch)
{
    testing_support::clearSettings();
    const float huge = std::numeric_limits<float>::max() * 0.6f; // finite; beyond the float range x4
    struct Case
    {
        const char* name;
        Params params;
    };
    const Case cases[] = {
        // The input gain (x15.8) takes the sample out of range; delta listening passes
        // the dry copy on, and the match measures throughout.
        { "input gain", { { "inGain", 24.0f }, { "delta", 1.0f }, { "gainMatch", 1.0f } } },
        // Delta listening carries the sample through the engine untouched; the trim
        // (x4) takes it out of range.
        { "trim", { { "trim", 12.0f }, { "delta", 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor (2, c.params, 256);
        p->io.truePeak = true;
        auto input = programme (2, 48000, 0.1f);
        input.setSample (0, 12000, huge);

        const auto out = run (*p, input, 256);
        int nonFinite = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                nonFinite += std::isfinite (out.getSample (ch, i)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0);
        for (auto* tap : { &p->io.inTap, &p->io.outTap })
            EXPECT_TRUE (std::isfinite (tap->peak[0].load()));
        EXPECT_TRUE (std::isfinite (p->io.inPower));
        EXPECT_TRUE (std::isfinite (p->io.outPower));
        EXPECT_TRUE (std::isfinite (p->io.matchDb));
    }
}

TEST (BlockProcessingSafety, ASampleTheInputGainWouldTakeOutOfRangeIsSilenceForTheMatchToo)
{
    // The chain carries that sample as silence, and the gain match measures it so:
    // everything goes on exactly as for an input that held silence there. Delta
    // listening is switched off after a second, from when the match is applied.
    testing_support::clearSettings();
    const Params params { { "inGain", 24.0f }, { "delta", 1.0f }, { "gainMatch", 1.0f } };
    auto p = makeProcessor (2, params, 256);
    auto reference = makeProcessor (2, params, 256);
    auto input = programme (2, 3 * 48000, 0.1f);
    auto clean = input;
    input.setSample (0, 12000, 1.0e38f);
    clean.setSample (0, 12000, 0.0f);

    const auto deltaOff = [] (ArdoAudioProcessor& q) {
        return [&q] (int start) {
            if (start == 48000)
                setParam (q, "delta", 0.0f);
        };
    };
    const auto out = run (*p, input, 256, deltaOff (*p));
    const auto expected = run (*reference, clean, 256, deltaOff (*reference));

    RecordProperty ("match_dB", std::to_string (p->io.matchDb));
    EXPECT_EQ (p->io.matchDb, reference->io.matchDb);
    EXPECT_EQ (differingSamples (out, expected), 0);
    const auto aligned = delayed (input, p->getLatencySamples());
    RecordProperty ("output_against_input_dB",
                    std::to_string (dB (loudness (out, 2 * 48000, 48000) / loudness (aligned, 2 * 48000, 48000))));
}

TEST (BlockProcessingSafety, ProcessBlockAllocatesNothing)
{
    testing_support::clearSettings();
    auto p = makeProcessor (2, {}, 512);
    p->io.truePeak = true;
    auto buffer = programme (2, 512);
    const auto source = buffer;
    juce::MidiBuffer midi;

    // Every I/O parameter moves between blocks (outside the counted region), through
    // fades, full bypass, delta and the match switching on and off.
    const int sizes[] = { 512, 1, 77, 256, 0, 333, 512, 64 };
    std::size_t allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        setParam (*p, "inGain", (float) ((block * 7) % 49 - 24));
        setParam (*p, "trim", (float) ((block * 5) % 25 - 12));
        setParam (*p, "gainMatch", (block / 3) % 2 == 0 ? 1.0f : 0.0f);
        setParam (*p, "bypass", (block / 11) % 3 == 1 ? 1.0f : 0.0f);
        setParam (*p, "delta", (block / 17) % 2 == 1 ? 1.0f : 0.0f);
        if (block == 200)
            p->io.truePeak = false;

        const int n = sizes[block % 8];
        buffer.makeCopyOf (source, true);
        auto view = slice (buffer, 0, n);
        {
            testing_support::AllocationCounter counter;
            p->processBlock (view, midi);
            allocations += counter.count();
        }
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (p->blocksProcessed.load(), 0);
}
