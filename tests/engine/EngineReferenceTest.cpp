/*
 * Feeds the same random material to a block-based engine and to a plain model of its chain, and
 * demands identical bits from both. The model cuts each host block into chunks, limits the input
 * into a work buffer, fills the gain ramps, saves the dry signal, applies the curve directly or
 * between up- and downsampling, and finishes with the per-sample output stages. Its filter, curve,
 * ramp and level-match state runs on from chunk to chunk, so both sides need the same calls in the
 * same order: prepare, then setParams and process for each block. The compensation gain is read
 * from the tested engine, not worked out again.
 */
#include "engine/CurveLanes.h"
#include "engine/Curves.h"
#include "engine/Engine.h"
#include "engine/LaneStep.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
/** The engine chain written the plain way, one sample at a time and in the order
    the chain is specified: the parameters advanced inside the loops, the curve step
    with both antiderivatives evaluated on every call (with the lane antiderivatives
    the engine uses), then compensation, level match, DC blocker, tilt and mix per
    sample, each in a pass of its own over a work buffer. No harmonics set by hand. */
class PlainEngine
{
public:
    // Has to run before setParams, which reads through the pointer kept here; source must outlive
    // its use by this object.
    void prepare (double newRate, int maxBlock, const ardo::Engine& source)
    {
        rate = newRate;
        // A prepared size of 64 still gives chunks of 512. The level match is updated once per
        // chunk, so the chunk length shapes the output and has to agree with the engine's.
        blockSize = std::max (512, maxBlock);
        using Filter = juce::dsp::Oversampling<float>::FilterType;
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (2);
        oversampler->clearOversamplingStages();
        oversampler->setUsingIntegerLatency (true);
        oversampler->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
        oversampler->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.10f, -80.0f, 0.12f, -65.0f);
        oversampler->initProcessing (static_cast<size_t> (blockSize));
        oversampler->reset();
        latency = juce::roundToInt (oversampler->getLatencyInSamples());

        work.setSize (2, blockSize);
        for (auto& line : dryDelay)
            line.assign (static_cast<size_t> (std::max (1, latency)), 0.0f);
        for (auto& d : dry)
            d.assign (static_cast<size_t> (blockSize), 0.0f);
        driveRamp.assign (static_cast<size_t> (blockSize), 1.0f);
        compRamp.assign (static_cast<size_t> (blockSize), 1.0f);
        dryWritePos = 0;
        const int steps = static_cast<int> (std::floor (0.03 * rate));
        for (auto* smoothed : { &driveGain, &compGain, &mixAmount, &toneLowGain, &toneHighGain })
        {
            // The ramps start at unity rather than at the first targets, so each preparation is
            // followed by a glide of 0.03 s, 1440 samples at 48 kHz.
            smoothed->reset (steps);
            smoothed->setCurrentAndTargetValue (1.0f);
        }
        toneCoef = std::exp (-4084.0706f / static_cast<float> (rate));
        dcPole = std::exp (-75.398224f / static_cast<float> (rate));
        toneLp = dcIn = dcOut = {};
        adaaPrev = {};
        dryMeanSquare = wetMeanSquare = 0.0;
        autoGain = autoGainTarget = 1.0f;
        engine = &source;
    }

    void setParams (float drive, float tone, int newShape, float mix)
    {
        // Set before the compensation lookup below, which depends on it. The shape switches at
        // once, while the gains glide to their targets.
        shape = juce::jlimit (0, 2, newShape);
        const float driveDb = drive < 0.0f ? 0.0f : std::min (drive, 100.0f) * 0.3f;
        driveGain.setTargetValue (juce::Decibels::decibelsToGain (driveDb));
        compGain.setTargetValue (engine->compensationFor (shape, drive));
        mixAmount.setTargetValue (mix < 0.0f ? 0.0f : std::min (mix, 100.0f) * 0.01f);
        // Tone 50 gives t = 0.5 and a tilt of 3 dB: the lows go to a gain of about 0.71 and the
        // highs to about 1.41.
        const float t = tone * 0.01f;
        const float tiltDb = t < -1.0f ? -6.0f : std::min (t, 1.0f) * 12.0f * 0.5f;
        toneLowGain.setTargetValue (juce::Decibels::decibelsToGain (-tiltDb));
        toneHighGain.setTargetValue (juce::Decibels::decibelsToGain (tiltDb));
    }

    void process (juce::AudioBuffer<float>& buffer, int numChannels, bool live)
    {
        const int used = std::min (std::min (numChannels, buffer.getNumChannels()), 2);
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            // A mono call still runs two channels, the second one silent, because chunk averages
            // the power over both.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    work.setSample (c, i, c < used ? limited (buffer.getSample (c, start + i)) : 0.0f);
            chunk (n, live);
            // Only the used channels are written back, so on a mono call the buffer's second
            // channel keeps its input.
            for (int c = 0; c < used; ++c)
                buffer.copyFrom (c, start, work, c, 0, n);
        }
    }

private:
    static float limited (float v)
    {
        // The limit leaves room for 30 dB of drive: 1e30 becomes about 3.2e31, far below float
        // overflow. A value that is not a number fails this test and both comparisons below, so it
        // turns into 0; infinities become plus or minus 1e30.
        if (std::abs (v) <= 1.0e30f)
            return v;
        return v > 0.0f ? 1.0e30f : (v < 0.0f ? -1.0e30f : 0.0f);
    }

    float step (double x, double& prev) const { return engine_test::laneStep (shape, x, prev); }

    // Shift maps a sample index back to its host sample: with 2, samples 4 to 7 all use
    // driveRamp[1]; with 0 the indices are equal.
    void curve (float* const* data, int samples, int shift)
    {
        for (size_t c = 0; c < 2; ++c)
            for (int j = 0; j < samples; ++j)
                data[c][j] = step (data[c][j] * driveRamp[static_cast<size_t> (j >> shift)], adaaPrev[c]);
    }

    void chunk (int n, bool live)
    {
        // Each ramp advances once per host sample and is stored, because both channels and the
        // separate passes below need the same values.
        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
        {
            driveRamp[i] = driveGain.getNextValue();
            compRamp[i] = compGain.getNextValue();
        }
        // Saved now, since the curve and the resampling overwrite work in place.
        for (size_t c = 0; c < 2; ++c)
            std::copy (work.getReadPointer (static_cast<int> (c)), work.getReadPointer (static_cast<int> (c)) + n,
                       dry[c].data());
        if (live != wasLive)
        {
            // The oversampler stands idle in live mode, so its filters still hold audio from
            // before the switch; without the reset that would sound on return.
            if (! live)
                oversampler->reset();
            wasLive = live;
        }

        // Refers to the memory of work without copying, so processSamplesDown leaves its result
        // where the last pass reads it.
        juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (n));
        if (live)
        {
            curve (work.getArrayOfWritePointers(), n, 0);
        }
        else
        {
            // The upsampled block belongs to the oversampler and holds 4n samples. The curve edits
            // it in place, and processSamplesDown then reads it from there.
            auto up = oversampler->processSamplesUp (block);
            float* channels[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
            curve (channels, static_cast<int> (up.getNumSamples()), 2);
            oversampler->processSamplesDown (block);
        }

        double dryPower = 0.0, wetPower = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float lo = toneLowGain.getNextValue();
            const float hi = toneHighGain.getNextValue();
            const float m = mixAmount.getNextValue();
            float w[2];
            for (size_t c = 0; c < 2; ++c)
            {
                float* wet = work.getWritePointer (static_cast<int> (c));
                w[c] = wet[i] * compRamp[static_cast<size_t> (i)];
                const float u = autoGain * w[c];
                // A constant u cancels against dcIn, leaving only a tail that shrinks by dcPole
                // per sample.
                const float h = u - dcIn[c] + dcPole * dcOut[c];
                dcIn[c] = u;
                dcOut[c] = h;
                toneLp[c] = toneCoef * toneLp[c] + (1.0f - toneCoef) * h;
                // The low-pass and its remainder add up to h, so equal gains of 1 leave the signal
                // unchanged apart from rounding.
                const float t = toneLp[c] * lo + (h - toneLp[c]) * hi;
                const float input = dry[c][static_cast<size_t> (i)];
                // Read before the write below: the slot still holds the sample from one full turn
                // of the ring ago. Live mode bypasses the delay but keeps filling it, so the
                // history is current when oversampling resumes.
                const float d = live ? input : dryDelay[c][static_cast<size_t> (dryWritePos)];
                dryDelay[c][static_cast<size_t> (dryWritePos)] = input;
                wet[i] = t * m + d * (1.0f - m);
            }
            const double d0 = dry[0][static_cast<size_t> (i)], d1 = dry[1][static_cast<size_t> (i)];
            dryPower += d0 * d0 + d1 * d1;
            // Measured before autoGain is applied, so the level match does not react to its own
            // correction.
            wetPower += static_cast<double> (w[0]) * w[0] + static_cast<double> (w[1]) * w[1];
            // Both channels share this position, so it moves only after both have used it.
            if (++dryWritePos >= std::max (1, latency))
                dryWritePos = 0;
            // Covers 0.2 % of the remaining distance per host sample, about 346 samples to halve
            // it. The new gain takes effect from the next sample.
            autoGain += (autoGainTarget - autoGain) * 0.002f;
        }

        // The weight follows the chunk length, so a short last chunk counts for less: 512 samples
        // at 48 kHz give about 0.026.
        const double alpha = 1.0 - std::exp (-n / (0.4 * rate));
        dryMeanSquare += alpha * (dryPower / (2.0 * n) - dryMeanSquare);
        wetMeanSquare += alpha * (wetPower / (2.0 * n) - wetMeanSquare);
        // Near silence the target holds, which also avoids dividing by zero. Mean squares of 0.04
        // dry and 0.16 wet give a target of 0.5.
        if (dryMeanSquare > 1.0e-9 && wetMeanSquare > 1.0e-10)
            autoGainTarget = static_cast<float> (juce::jlimit (0.03, 4.0, std::sqrt (dryMeanSquare / wetMeanSquare)));
    }

    const ardo::Engine* engine = nullptr;
    double rate = 48000.0;
    int blockSize = 512, latency = 0, shape = 0, dryWritePos = 0;
    bool wasLive = false;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> work;
    std::array<std::vector<float>, 2> dry, dryDelay;
    std::vector<float> driveRamp, compRamp;
    juce::SmoothedValue<float> driveGain, compGain, mixAmount, toneLowGain, toneHighGain;
    float toneCoef = 0.9f, dcPole = 0.999f, autoGain = 1.0f, autoGainTarget = 1.0f;
    std::array<float, 2> toneLp {}, dcIn {}, dcOut {};
    std::array<double, 2> adaaPrev {};
    double dryMeanSquare = 0.0, wetMeanSquare = 0.0;
};

// Stricter than comparing floats: zeros of opposite sign count as different.
std::uint32_t bitsOf (float v)
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

/** Programme material for a block: tones, noise, silence, and now and then a value
    beyond the engine's input limit or one that is not a number. */
void fillBlock (juce::AudioBuffer<float>& buffer, juce::Random& random, int& phase)
{
    // Kind 0 is silence, 1 to 3 are tones alone, and 4 and 5 add noise. The level runs from about
    // 0.0006 to 6.3.
    const int kind = random.nextInt (6);
    const float level = std::pow (10.0f, random.nextFloat() * 4.0f - 3.5f) * 2.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double tone = std::sin (0.0731 * (phase + i) * (1.0 + 0.3 * c)) + 0.3 * std::sin (0.91 * (phase + i));
            float v = kind == 0 ? 0.0f : level * static_cast<float> (tone) + (kind > 3 ? level * (random.nextFloat() - 0.5f) : 0.0f);
            if (random.nextInt (20000) == 0)
                v = random.nextBool() ? std::numeric_limits<float>::quiet_NaN() : 3.0e36f;
            buffer.setSample (c, i, v);
        }
    }
    // Advanced after all channels are filled, so they share one time base and the tones' phase
    // runs on into the next block.
    phase += buffer.getNumSamples();
}
} // namespace

TEST (EngineReference, BlockFormsGiveThePlainChainBitForBit)
{
    // The engine runs the curve step in lanes over whole blocks, carries each
    // channel's last antiderivative from block to block and does everything after
    // the downsampling in one pass; the plain chain above does none of that. Over
    // long programme material, with host blocks longer and shorter than the prepared
    // size, parameters and shape moving, live mode switched on and off, mono blocks
    // and repeated preparations, both give the same samples.
    juce::ScopedNoDenormals noDenormals;
    ardo::Engine engine;
    PlainEngine plain;
    // The fixed seed makes a failure repeatable; an added or removed draw changes all the material
    // after it.
    juce::Random random (314);
    int phase = 0;
    long compared = 0;

    struct Preparation
    {
        double rate;
        int block;
    };
    for (const auto& preparation : { Preparation { 48000.0, 512 }, Preparation { 44100.0, 1000 },
                                     Preparation { 96000.0, 64 }, Preparation { 48000.0, 512 } })
    {
        engine.prepare (preparation.rate, preparation.block);
        plain.prepare (preparation.rate, preparation.block, engine);
        bool live = random.nextBool();
        float drive = 30.0f, tone = 0.0f, mix = 100.0f;
        int shape = 0;

        for (int b = 0; b < 400; ++b)
        {
            if (random.nextInt (8) == 0)
                live = ! live;
            if (random.nextInt (5) == 0)
            {
                // Drive and mix range from -5 to 105 and tone from -110 to 110, so the clamping at
                // both ends is exercised too.
                drive = random.nextFloat() * 110.0f - 5.0f;
                tone = random.nextFloat() * 220.0f - 110.0f;
                mix = random.nextFloat() * 110.0f - 5.0f;
                shape = random.nextInt (3);
            }
            const int numChannels = random.nextInt (6) == 0 ? 1 : 2;
            // A quarter of the blocks have 0 to 2499 samples, which includes empty ones and ones
            // split into several chunks; the rest have 1 to 512.
            const int length = random.nextInt (4) == 0 ? random.nextInt (2500) : 1 + random.nextInt (512);
            juce::AudioBuffer<float> input (2, length);
            fillBlock (input, random, phase);
            juce::AudioBuffer<float> expected (input), actual (input);

            engine.live = live;
            engine.setParams (drive, tone, shape, mix);
            engine.setHarmonics ({}, { -30.0f, -30.0f, -30.0f, -30.0f, -30.0f });
            engine.process (actual, numChannels);
            plain.setParams (drive, tone, shape, mix);
            plain.process (expected, numChannels, live);

            // Bits compared, so that an input left alone on a mono bus's second channel
            // compares equal where it is not a number.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (bitsOf (actual.getSample (c, i)), bitsOf (expected.getSample (c, i)))
                        << "rate " << preparation.rate << " block " << b << " channel " << c << " sample " << i
                        << (live ? " live" : " oversampled") << " shape " << shape;
            compared += 2L * length;
        }
    }
    // Guards against a run that passes by comparing too little; these lengths average about 1.6
    // million samples.
    EXPECT_GT (compared, 1000000L);
}
