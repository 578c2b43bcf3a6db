// Cost of the saturation engine per host block beside the bare oversampler and a
// naive JUCE chain, and the aliasing of the curves with and without ADAA and
// oversampling.
//
//   va_bench          every table
//   va_bench speed    the engine cost table only (each variant the median of five
//                     instances placed apart on the heap)
//   va_bench io       the whole processBlock beside the engine alone (each variant the
//                     median of five instances, as in the speed table)
//   va_bench alias    the aliasing table only
//   va_bench state    loading and saving state chunks with very many attributes
//   va_bench harmonics
//                     how exactly harmonics set by hand come out: level errors on every
//                     curve, note and amplitude, and the smoothness of a fade
//   va_bench spectrum --png FILE
//                     the output spectra behind the aliasing table's 4999 Hz column
//                     (Soft), overlaid in one PNG picture
//   va_bench one <shape 0..2> <live 0/1> <harmonics 0/1> [rounds]
//                     one engine configuration alone (for a profiler), over 40 rounds
//                     of 64 blocks unless told
//   va_bench rewrite [rounds]
//                     the harmonic rewrite alone, per lane set, rate and shape (best
//                     of 200 rounds of 64 blocks unless told)

#include "bench/HarmonicAccuracy.h"
#include "bench/PresetTable.h"
#include "bench/SpectrumPicture.h"
#include "engine/Curves.h"
#include "engine/Engine.h"
#include "engine/HarmonicRewrite.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"
#include "support/ToneAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr const char* shapeNames[3] { "Soft", "Warm", "Hard" };

//==============================================================================
/** A stereo test signal: a few partials and some noise, peaks near -3 dBFS. */
juce::AudioBuffer<float> makeProgramme (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (1234);
    const double partials[] { 110.0, 331.0, 1270.0, 4410.0 };
    for (int c = 0; c < 2; ++c)
    {
        float* out = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            double v = 0.0;
            for (size_t p = 0; p < std::size (partials); ++p)
                v += 0.14 / static_cast<double> (p + 1) * std::sin (2.0 * juce::MathConstants<double>::pi * partials[p]
                                                                        * (1.0 + 0.01 * c) * i / rate);
            v += 0.05 * (random.nextDouble() * 2.0 - 1.0);
            out[i] = static_cast<float> (v * 1.6);
        }
    }
    return buffer;
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler()
{
    // The same two half-band stages as the engine.
    using Filter = juce::dsp::Oversampling<float>::FilterType;
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (2);
    os->clearOversamplingStages();
    os->setUsingIntegerLatency (true);
    os->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
    os->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.10f, -80.0f, 0.12f, -65.0f);
    os->initProcessing (blockSize);
    return os;
}

/** Processor time of this (single-threaded) program in microseconds (time spent waiting for
    the other users of a shared machine does not count). */
double threadMicros()
{
    return static_cast<double> (std::clock()) * 1.0e6 / CLOCKS_PER_SEC;
}

/** A variant under test: what it does to one block. */
struct Variant
{
    std::string name;
    std::function<void (juce::AudioBuffer<float>&)> run;
    double best = 1.0e30;
};

/** Microseconds per block of each variant: the variants take turns over short
    stretches of the programme, and each keeps its best stretch, so that a burst
    of load on the machine does not favour one over another. */
void timeVariants (const juce::AudioBuffer<float>& programme, std::vector<Variant>& variants, int rounds,
                   int stretch = 64 /* blocks */)
{
    juce::AudioBuffer<float> block (2, blockSize);
    const int blocks = programme.getNumSamples() / blockSize;
    int cursor = 0;
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& v : variants)
        {
            const double start = threadMicros();
            for (int b = 0; b < stretch; ++b)
            {
                const int at = ((cursor + b) % blocks) * blockSize;
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, programme, c, at, blockSize);
                v.run (block);
            }
            v.best = std::min (v.best, (threadMicros() - start) / stretch);
        }
        cursor = (cursor + stretch) % blocks;
    }
}

struct Settings
{
    float drive = 50.0f, tone = 20.0f, mix = 80.0f;
};

/** A variant to time, made afresh for each of its instances. */
struct Kind
{
    std::string name;
    std::function<std::function<void (juce::AudioBuffer<float>&)>()> make;
};

/** Microseconds per block of a kind: the median of its instances, and their range. */
struct Placed
{
    double median, low, high;
};

/** Times each kind as several instances, each made after a padding allocation of
    another size. Where the heap puts the framework's filter state changes what its
    downsampler costs (its per-sample shift of that state), by up to about 10 %
    between two instances of the same thing; a kind stands for the median of its
    instances, and the range shows what the layout alone moves. */
std::vector<Placed> timePlaced (const juce::AudioBuffer<float>& programme, const std::vector<Kind>& kinds,
                                int placements, int rounds, int stretch)
{
    std::vector<std::unique_ptr<char[]>> padding;
    std::vector<Variant> variants;
    for (int p = 0; p < placements; ++p)
    {
        for (const auto& kind : kinds)
        {
            padding.push_back (std::make_unique<char[]> (static_cast<size_t> (16 + 48 * p)));
            variants.push_back ({ kind.name, kind.make() });
        }
    }

    timeVariants (programme, variants, rounds, stretch);

    std::vector<Placed> results;
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        std::vector<double> bests;
        for (int p = 0; p < placements; ++p)
            bests.push_back (variants[static_cast<size_t> (p) * kinds.size() + k].best);
        std::sort (bests.begin(), bests.end());
        results.push_back ({ bests[static_cast<size_t> (placements / 2)], bests.front(), bests.back() });
    }
    return results;
}

/** "(low-high)" of a kind's instances. */
std::string rangeText (const Placed& r)
{
    char text[32];
    std::snprintf (text, sizeof (text), "(%.1f-%.1f)", r.low, r.high);
    return text;
}

void speedTable()
{
    juce::ScopedNoDenormals noDenormals;
    const auto programme = makeProgramme (static_cast<int> (rate) * 2);
    const double blockMicros = 1.0e6 * blockSize / rate;
    std::vector<Kind> kinds;

    kinds.push_back ({ "bare 4x oversampler round trip", []
    {
        std::shared_ptr<juce::dsp::Oversampling<float>> os = makeOversampler();
        return std::function<void (juce::AudioBuffer<float>&)> ([os] (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            os->processSamplesUp (block);
            os->processSamplesDown (block);
        });
    } });

    kinds.push_back ({ "naive chain (OS + WaveShaper tanh)", []
    {
        std::shared_ptr<juce::dsp::Oversampling<float>> os = makeOversampler();
        auto shaper = std::make_shared<juce::dsp::WaveShaper<float>> (juce::dsp::WaveShaper<float> { [] (float x)
                                                                                                     { return std::tanh (x); } });
        const float naiveDrive = juce::Decibels::decibelsToGain (15.0f);
        return std::function<void (juce::AudioBuffer<float>&)> ([os, shaper, naiveDrive] (juce::AudioBuffer<float>& b)
        {
            b.applyGain (naiveDrive);
            juce::dsp::AudioBlock<float> block (b);
            auto up = os->processSamplesUp (block);
            shaper->process (juce::dsp::ProcessContextReplacing<float> (up));
            os->processSamplesDown (block);
        });
    } });

    const Settings settings;
    const std::array<float, 5> levels { -20.0f, -30.0f, -40.0f, -45.0f, -50.0f };
    for (int shape = 0; shape < 3; ++shape)
    {
        for (int liveMode = 0; liveMode < 2; ++liveMode)
        {
            for (int harmonics = 0; harmonics < 2; ++harmonics)
            {
                char name[64];
                std::snprintf (name, sizeof (name), "engine %s %s, harmonics %s", shapeNames[shape],
                               liveMode != 0 ? "live" : "4x", harmonics != 0 ? "on" : "off");
                kinds.push_back ({ name, [=]
                {
                    auto engine = std::make_shared<ardo::Engine>();
                    engine->prepare (rate, blockSize);
                    engine->live = liveMode != 0;
                    std::array<bool, 5> byHand {};
                    byHand.fill (harmonics != 0);
                    return std::function<void (juce::AudioBuffer<float>&)> ([engine, byHand, levels, settings, shape] (
                                                                                juce::AudioBuffer<float>& b)
                    {
                        engine->setParams (settings.drive, settings.tone, shape, settings.mix);
                        engine->setHarmonics (byHand, levels);
                        engine->process (b, 2);
                    });
                } });
            }
        }
    }

    constexpr int placements = 5;
    const auto results = timePlaced (programme, kinds, placements, 12, 64);

    std::printf ("Cost per 512-sample stereo block at 48 kHz, processor time, best 64-block stretch of 12,\n");
    std::printf ("median of %d instances placed apart on the heap (their range in brackets)\n", placements);
    std::printf ("drive 50 %%, tone 20 %%, mix 80 %%; harmonics on = all five set by hand\n\n");
    std::printf ("%-36s %9s %15s %10s %9s %9s      %s\n", "variant", "us/block", "(range)", "x realtime", "/bare OS",
                 "/naive", "note");
    const double bare = results[0].median, naive = results[1].median;
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const auto& r = results[i];
        char note[48] = "";
        if (i >= 2)
        {
            const size_t index = i - 2;
            const bool liveMode = (index / 2) % 2 != 0;
            const bool harmonics = index % 2 != 0;
            if (harmonics)
                std::snprintf (note, sizeof (note), "on/off %.2f", r.median / results[i - 1].median);
            else if (liveMode)
                std::snprintf (note, sizeof (note), "live/4x %.2f", r.median / results[i - 2].median);
        }
        std::printf ("%-36s %9.1f %15s %10.1f %9.2f %9.2f   %s\n", kinds[i].name.c_str(), r.median,
                     rangeText (r).c_str(), blockMicros / r.median, r.median / bare, r.median / naive, note);
    }
    std::printf ("\n");
}

/** One engine configuration alone, for profiling: va_bench one <shape> <live 0/1> <harmonics 0/1> [rounds]. */
void singleConfiguration (int shape, bool liveMode, bool harmonics, int rounds)
{
    juce::ScopedNoDenormals noDenormals;
    const auto programme = makeProgramme (static_cast<int> (rate) * 2);
    ardo::Engine engine;
    engine.prepare (rate, blockSize);
    engine.live = liveMode;
    std::array<bool, 5> byHand {};
    byHand.fill (harmonics);
    const std::array<float, 5> levels { -20.0f, -30.0f, -40.0f, -45.0f, -50.0f };
    const Settings settings;
    std::vector<Variant> variants;
    variants.push_back ({ "one", [&] (juce::AudioBuffer<float>& b)
    {
        engine.setParams (settings.drive, settings.tone, shape, settings.mix);
        engine.setHarmonics (byHand, levels);
        engine.process (b, 2);
    } });
    timeVariants (programme, variants, rounds);
    std::printf ("engine %s %s, harmonics %s: %.2f us/block\n", shapeNames[shape], liveMode ? "live" : "4x",
                 harmonics ? "on" : "off", variants[0].best);
}

/** The harmonic rewrite on its own, as the engine runs it with all five harmonics set
    by hand and held still: the benchmark's programme at drive 50 % (15 dB), both
    channels, per 512-sample host block at 1x (live) and 4x (the programme
    interpolated linearly, standing in for the upsampled signal), on every lane set
    this processor runs. */
void rewriteTable (int rounds)
{
    juce::ScopedNoDenormals noDenormals;
    const auto programme = makeProgramme (static_cast<int> (rate) * 2);
    const int blocks = programme.getNumSamples() / blockSize;
    const float drive = juce::Decibels::decibelsToGain (15.0f);
    const std::array<float, 5> levelsDb { -20.0f, -30.0f, -40.0f, -45.0f, -50.0f };

    std::printf ("Harmonic rewrite alone, all five harmonics by hand, us per 512-sample stereo block (best 64-block "
                 "stretch of %d)\n\n", rounds);
    std::printf ("%-8s %-5s %8s %8s %8s\n", "lanes", "rate", "Soft", "Warm", "Hard");
    using ardo::curves::LaneSet;
    const char* laneNames[] { "SSE2", "AVX2", "AVX-512" };
    for (const auto lanes : { LaneSet::sse2, LaneSet::avx2, LaneSet::avx512 })
    {
        if (lanes > ardo::curves::bestLaneSet())
            continue;
        for (const int shift : { 0, 2 })
        {
            const int n = blockSize << shift;
            // Every block's driven input, channel after channel, made before timing.
            std::vector<float> input (static_cast<size_t> (blocks * 2 * n));
            for (int b = 0; b < blocks; ++b)
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < n; ++j)
                    {
                        const int at = b * blockSize + (j >> shift);
                        const float fraction = static_cast<float> (j & ((1 << shift) - 1)) / static_cast<float> (1 << shift);
                        const float here = programme.getSample (c, at);
                        const float next = programme.getSample (c, std::min (at + 1, programme.getNumSamples() - 1));
                        input[static_cast<size_t> ((b * 2 + c) * n + j)] = drive * (here + fraction * (next - here));
                    }

            std::vector<float> enable (static_cast<size_t> (blockSize), 1.0f);
            std::vector<std::vector<float>> level;
            const float* enables[5];
            const float* levels[5];
            for (size_t i = 0; i < 5; ++i)
            {
                level.emplace_back (static_cast<size_t> (blockSize), juce::Decibels::decibelsToGain (levelsDb[i]));
                enables[i] = enable.data();
                levels[i] = level.back().data();
            }
            const ardo::harmonics::EnvelopeSegments segments (
                std::exp (-1.0f / ((shift > 0 ? 0.12f : 0.03f) * static_cast<float> (rate))));
            std::vector<float> output (static_cast<size_t> (2 * n));
            float* outputs[2] { output.data(), output.data() + n };

            std::printf ("%-8s %-5s", laneNames[static_cast<int> (lanes)], shift > 0 ? "4x" : "1x");
            for (int shape = 0; shape < 3; ++shape)
            {
                float envelope[2] {};
                ardo::harmonics::Block block;
                block.output = outputs;
                block.numSamples = n;
                block.shift = shift;
                block.shape = shape;
                block.segments = &segments;
                block.envelope = envelope;
                block.enable = enables;
                block.level = levels;
                block.steadyRamps = true;
                double best = 1.0e30;
                int cursor = 0;
                for (int round = 0; round < rounds; ++round)
                {
                    const double start = threadMicros();
                    for (int b = 0; b < 64; ++b, cursor = (cursor + 1) % blocks)
                    {
                        block.input = input.data() + static_cast<size_t> (cursor * 2 * n);
                        ardo::harmonics::rewrite (block, lanes);
                    }
                    best = std::min (best, (threadMicros() - start) / 64.0);
                }
                std::printf (" %8.2f", best);
            }
            std::printf ("\n");
        }
    }
    std::printf ("\n");
}

//==============================================================================
/** A processor prepared at 48 kHz for 512-sample blocks, with some switches set. */
std::unique_ptr<ArdoAudioProcessor> makeProcessor (bool gainMatch, bool truePeakMetering)
{
    auto p = std::make_unique<ArdoAudioProcessor>();
    auto* match = p->apvts.getParameter ("gainMatch");
    match->setValueNotifyingHost (gainMatch ? 1.0f : 0.0f);
    p->prepareToPlay (rate, blockSize);
    p->io.truePeak = truePeakMetering; // nothing empties the taps here: they just accumulate
    return p;
}

/** The whole processBlock (the I/O stage around the engine) against the engine on
    its own, default settings, all timed in one run. */
void ioTable()
{
    juce::ScopedNoDenormals noDenormals;
    const auto programme = makeProgramme (static_cast<int> (rate) * 2);
    const double blockMicros = 1.0e6 * blockSize / rate;
    std::vector<Kind> kinds;

    // Default settings of the parameters: drive 30 %, tone 0, Soft, mix 100 %, nothing by hand.
    kinds.push_back ({ "engine alone (Engine::process)", []
    {
        auto engine = std::make_shared<ardo::Engine>();
        engine->prepare (rate, blockSize);
        return std::function<void (juce::AudioBuffer<float>&)> ([engine] (juce::AudioBuffer<float>& b)
        {
            engine->setParams (30.0f, 0.0f, 0, 100.0f);
            engine->setHarmonics ({}, { -30.0f, -30.0f, -30.0f, -30.0f, -30.0f });
            engine->process (b, 2);
        });
    } });

    kinds.push_back ({ "engine driver (processMain)", []
    {
        std::shared_ptr<ArdoAudioProcessor> driver = makeProcessor (false, false);
        auto midi = std::make_shared<juce::MidiBuffer>();
        return std::function<void (juce::AudioBuffer<float>&)> ([driver, midi] (juce::AudioBuffer<float>& b)
        { driver->processMain (b, *midi); });
    } });

    struct Setup
    {
        const char* name;
        bool gainMatch, truePeakMetering;
    };
    const Setup setups[] { { "processBlock defaults, sample peak", false, false },
                           { "processBlock match on, sample peak", true, false },
                           { "processBlock match on, true peak", true, true } };
    for (const auto& setup : setups)
    {
        kinds.push_back ({ setup.name, [setup]
        {
            std::shared_ptr<ArdoAudioProcessor> p = makeProcessor (setup.gainMatch, setup.truePeakMetering);
            auto midi = std::make_shared<juce::MidiBuffer>();
            return std::function<void (juce::AudioBuffer<float>&)> ([p, midi] (juce::AudioBuffer<float>& b)
            { p->processBlock (b, *midi); });
        } });
    }

    // The differences sought here are a few per cent: shorter stretches, more of them,
    // so that each instance finds stretches that no other user of the machine disturbed.
    constexpr int placements = 5;
    const auto results = timePlaced (programme, kinds, placements, 240, 8);

    std::printf ("Whole processBlock per 512-sample stereo block at 48 kHz, processor time, best 8-block stretch of 240,\n");
    std::printf ("median of %d instances placed apart on the heap (their range in brackets)\n", placements);
    std::printf ("default parameters; ratios to the engine alone; targets: match on + sample peak <= 1.05,\n");
    std::printf ("match on + true peak <= 1.20\n\n");
    std::printf ("%-36s %9s %15s %10s %9s\n", "variant", "us/block", "(range)", "x realtime", "/engine");
    const double engineAlone = results[0].median;
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const auto& r = results[i];
        std::printf ("%-36s %9.1f %15s %10.1f %9.3f\n", kinds[i].name.c_str(), r.median, rangeText (r).c_str(),
                     blockMicros / r.median, r.median / engineAlone);
    }
    std::printf ("\n");
}

//==============================================================================
/** A saved state whose root element carries `count` extra attributes beside its own:
    "a0", "a1", ... with distinct names, or one name `count` times over. Written as
    text: building it through the framework's XmlElement would itself take quadratic time. */
juce::MemoryBlock chunkWithAttributes (int count, bool oneName)
{
    ArdoAudioProcessor source;
    juce::MemoryBlock fresh;
    source.getStateInformation (fresh);
    const auto freshText = juce::String::fromUTF8 (static_cast<const char*> (fresh.getData()) + 8,
                                                   static_cast<int> (fresh.getSize()) - 9);
    juce::MemoryOutputStream extra;
    for (int i = 0; i < count; ++i)
        extra << " a" << (oneName ? juce::String() : juce::String (i)) << "=\"" << i << "\"";
    const auto text = freshText.replaceFirstOccurrenceOf ("<STATE", "<STATE" + extra.toUTF8());

    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return chunk;
}

/** Loading (and saving again) a state chunk with very many attributes on one element:
    the time must grow in proportion to their number. */
void stateTable()
{
    std::printf ("State chunk with N extra attributes on its root element: processor time of one\n");
    std::printf ("setStateInformation into a fresh processor, and of one getStateInformation after it (ms)\n\n");
    std::printf ("%-10s %14s %14s %16s\n", "N", "load, N names", "save after it", "load, one name");
    for (const int count : { 10000, 40000, 160000 })
    {
        double millis[3] {};
        for (const bool oneName : { false, true })
        {
            const auto chunk = chunkWithAttributes (count, oneName);
            ArdoAudioProcessor p;
            double start = threadMicros();
            p.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
            millis[oneName ? 2 : 0] = (threadMicros() - start) / 1000.0;
            if (! oneName)
            {
                juce::MemoryBlock saved;
                start = threadMicros();
                p.getStateInformation (saved);
                millis[1] = (threadMicros() - start) / 1000.0;
            }
            if (p.apvts.state.getNumProperties() != (oneName ? 1 : count))
                std::printf ("(the root holds %d properties, not %d)\n", p.apvts.state.getNumProperties(),
                             oneName ? 1 : count);
        }
        std::printf ("%-10d %14.1f %14.1f %16.1f\n", count, millis[0], millis[1], millis[2]);
        std::fflush (stdout);
    }
    std::printf ("\n");
}

//==============================================================================
/** A steady stretch of one variant's output for a sine at f0, drive 100 %. */
std::vector<float> aliasingRun (int variant, int shape, double f0, int size)
{
    const int settle = static_cast<int> (rate); // one second
    const int total = settle + size;
    std::vector<float> input (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
        input[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * i / rate));

    std::vector<float> output (static_cast<size_t> (total));
    if (variant == 0)
    {
        const float drive = juce::Decibels::decibelsToGain (30.0f);
        for (int i = 0; i < total; ++i)
            output[static_cast<size_t> (i)] = ardo::shapeCurve (shape, input[static_cast<size_t> (i)] * drive);
    }
    else
    {
        ardo::Engine engine;
        engine.prepare (rate, blockSize);
        engine.live = variant == 1;
        juce::AudioBuffer<float> block (2, blockSize);
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            block.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                std::memcpy (block.getWritePointer (c), input.data() + start, sizeof (float) * static_cast<size_t> (n));
            engine.setParams (100.0f, 0.0f, shape, 100.0f);
            engine.setHarmonics ({}, { -30.0f, -30.0f, -30.0f, -30.0f, -30.0f });
            engine.process (block, 2);
            std::memcpy (output.data() + start, block.getReadPointer (0), sizeof (float) * static_cast<size_t> (n));
        }
    }
    return { output.begin() + settle, output.end() };
}

constexpr int aliasingSize = 65536;

void aliasingTable()
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int size = aliasingSize;
    // Tones just off 1, 5 and 10 kHz: at exactly 1 kHz every alias of a 48 kHz
    // rate lands on a harmonic and would count as signal.
    const double tones[] { 997.0, 4999.0, 9999.0 };
    const char* variants[] { "plain 1x", "live ADAA 1x", "ADAA 4x (engine)" };

    // Each cell: counted up to Nyquist, then up to 20 kHz only (what is heard; the
    // oversampled engine's strongest aliases lie above 20 kHz).
    std::printf ("Signal-to-aliasing ratio in dB, 48 kHz, drive 100 %%, -6 dBFS sine, %d-point Blackman-Harris FFT;\n", size);
    std::printf ("each cell: all bins up to 24 kHz / bins up to 20 kHz\n\n");
    std::printf ("%-6s %-18s %13s %13s %13s\n", "shape", "variant", "997 Hz", "4999 Hz", "9999 Hz");
    for (int shape = 0; shape < 3; ++shape)
    {
        for (int variant = 0; variant < 3; ++variant)
        {
            std::printf ("%-6s %-18s", shapeNames[shape], variants[variant]);
            for (const double f0 : tones)
            {
                const auto out = aliasingRun (variant, shape, f0, size);
                std::printf ("  %5.1f / %5.1f", testing_support::signalToAliasingDb (out.data(), size, f0, rate),
                             testing_support::signalToAliasingDb (out.data(), size, f0, rate, 20000.0));
            }
            std::printf ("\n");
        }
    }
    std::printf ("\n");
}

/** The spectra of the aliasing table's 4999 Hz column for Soft, the three variants
    overlaid, written as a PNG file. */
bool spectrumPicture (const juce::File& file)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int shape = 0;
    constexpr double tone = 4999.0;
    struct Line
    {
        const char* label;
        juce::uint32 colour;
    };
    // Colours that stay apart for colour-blind readers too (vermilion, orange, blue).
    const Line lines[] { { "plain curve at 1x, no ADAA", 0xffd55e00 },
                         { "live mode, ADAA at 1x", 0xffe69f00 },
                         { "oversampled engine, ADAA at 4x", 0xff0072b2 } };

    std::vector<bench::SpectrumTrace> traces;
    for (int variant = 0; variant < 3; ++variant)
    {
        const auto out = aliasingRun (variant, shape, tone, aliasingSize);
        const double ratio = testing_support::signalToAliasingDb (out.data(), aliasingSize, tone, rate);
        std::printf ("%-32s signal-to-aliasing %5.1f dB\n", lines[variant].label, ratio);
        // The engine compensates its loudness and the plain curve does not: each line is
        // drawn relative to its own fundamental, as the ratio measures it.
        auto levels = testing_support::binLevelsDb (out.data(), aliasingSize);
        const auto toneBin = static_cast<long> (std::lround (tone * aliasingSize / rate));
        const double fundamental = *std::max_element (levels.begin() + toneBin - 5, levels.begin() + toneBin + 6);
        for (auto& level : levels)
            level -= fundamental;
        traces.push_back ({ juce::String (lines[variant].label) + " (signal-to-aliasing " + juce::String (ratio, 1) + " dB)",
                            juce::Colour (lines[variant].colour), std::move (levels) });
    }

    bench::SpectrumLayout layout;
    layout.title = juce::String ("Aliasing at drive 100 %, ") + shapeNames[shape] + ": a 5 kHz (4999 Hz) sine at -6 dBFS, 48 kHz";
    layout.subtitle = juce::String (aliasingSize) + "-point Blackman-Harris FFT of the steady output, each line relative to its "
                      "fundamental; a pixel column shows the highest bin under it (nothing smoothed)";
    layout.levelName = "Level (dB re the fundamental)";
    layout.sampleRate = rate;
    layout.toneHz = tone;
    layout.bottomDb = -180.0;
    const auto image = bench::drawSpectrumPicture (layout, traces);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return false;
    std::printf ("%s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "spectrum") == 0)
    {
        if (argc != 4 || std::strcmp (argv[2], "--png") != 0)
        {
            std::fprintf (stderr, "usage: va_bench spectrum --png FILE\n");
            return 1;
        }
        juce::ScopedJuceInitialiser_GUI juce; // fonts for the labels; no display is needed
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[3]));
        if (! spectrumPicture (file))
        {
            std::fprintf (stderr, "va_bench: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }
        return 0;
    }
    if ((argc == 5 || argc == 6) && std::strcmp (argv[1], "one") == 0)
    {
        singleConfiguration (std::atoi (argv[2]), std::atoi (argv[3]) != 0, std::atoi (argv[4]) != 0,
                             argc == 6 ? std::max (1, std::atoi (argv[5])) : 40);
        return 0;
    }
    if ((argc == 2 || argc == 3) && std::strcmp (argv[1], "rewrite") == 0)
    {
        rewriteTable (argc == 3 ? std::max (1, std::atoi (argv[2])) : 200);
        return 0;
    }
    const bool speed = argc < 2 || std::strcmp (argv[1], "speed") == 0;
    const bool io = argc < 2 || std::strcmp (argv[1], "io") == 0;
    const bool alias = argc < 2 || std::strcmp (argv[1], "alias") == 0;
    const bool state = argc < 2 || std::strcmp (argv[1], "state") == 0;
    const bool harmonics = argc < 2 || std::strcmp (argv[1], "harmonics") == 0;
    const bool presets = argc < 2 || std::strcmp (argv[1], "presets") == 0;
    if (speed)
        speedTable();
    if (io || state || presets)
    {
        // The processor reads the shared settings when built: keep it away from the user's.
        testing_support::isolateUserFolders();
        juce::ScopedJuceInitialiser_GUI juce;
        if (io)
            ioTable();
        if (state)
            stateTable();
        if (presets)
            bench::presetTable();
        testing_support::configHome().getParentDirectory().deleteRecursively();
    }
    if (alias)
        aliasingTable();
    if (harmonics)
        printHarmonicAccuracy();
    return 0;
}
