#include "engine/Engine.h"
#include "engine/EngineTestSupport.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

using namespace engine_test;
using testing_support::toDb;
using testing_support::toneAmplitude;

namespace
{
constexpr double rate = 48000.0;

/** Stereo noise, different on each channel. */
Signal noise (int n, float amplitude, int seed)
{
    juce::Random random (seed);
    Signal s (2, std::vector<float> (static_cast<size_t> (n)));
    for (auto& channel : s)
        for (auto& v : channel)
            v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
    return s;
}

Signal sum (const Signal& a, const Signal& b)
{
    Signal s = a;
    for (size_t c = 0; c < s.size(); ++c)
        for (size_t i = 0; i < s[c].size(); ++i)
            s[c][i] += b[c][i];
    return s;
}

/** Amplitude of a tone in the last `length` samples of channel 0. */
double amplitudeAtEnd (const Signal& s, double freq, int length)
{
    const auto& x = s[0];
    return toneAmplitude (x.data() + x.size() - static_cast<size_t> (length), length, freq, rate);
}

struct PreparedEngine
{
    explicit PreparedEngine (double sampleRate = rate, int block = 512, bool liveMode = false)
    {
        engine.prepare (sampleRate, block);
        engine.live = liveMode;
    }
    ardo::Engine engine;
};
} // namespace

TEST (Engine, PreparationSizesAndLatency)
{
    PreparedEngine small (48000.0, 64);
    EXPECT_EQ (small.engine.getBlockSize(), 512);
    PreparedEngine large (44100.0, 2048);
    EXPECT_EQ (large.engine.getBlockSize(), 2048);
    // Two half-band stages give a whole number of samples, the same at any rate.
    EXPECT_GT (small.engine.latency, 0);
    EXPECT_EQ (small.engine.latency, large.engine.latency);
}

TEST (Engine, LatencyIsThatOfTheTwoHalfBandStages)
{
    // The two 2x stages, worked out from their filter designs: each stage delays by
    // half the orders of its upsampling and downsampling filters, at its own rate
    // (stage 1 at 2x, stage 2 at 4x the host rate); a fractional delay then rounds
    // the total up to a whole number of samples (adding one more when the fraction
    // to fill is below 0.618, as the library does). 61 samples at any rate.
    struct Stage
    {
        float widthUp, stopUp, widthDown, stopDown;
        double rate;
    };
    const Stage stages[] { { 0.05f, -90.0f, 0.06f, -75.0f, 2.0 }, { 0.10f, -80.0f, 0.12f, -65.0f, 4.0 } };
    double delay = 0.0;
    for (const auto& stage : stages)
    {
        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (stage.widthUp, stage.stopUp);
        const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (stage.widthDown, stage.stopDown);
        delay += 0.5 * static_cast<double> (up->getFilterOrder() + down->getFilterOrder()) / stage.rate;
    }
    double fill = 1.0 - (delay - std::floor (delay));
    if (fill < 0.618)
        fill += 1.0;
    const int expected = juce::roundToInt (delay + fill);
    EXPECT_EQ (expected, 61);
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        EXPECT_EQ (PreparedEngine (sampleRate).engine.latency, expected) << sampleRate;
}

TEST (Engine, WetPathIsDelayedByTheLatency)
{
    // Drive 0 through Hard, whose curve is the identity below 0.65, at mix 100: the
    // output is the input delayed by the oversampler's latency and by the half
    // oversampled sample (1/8 of a host sample) that the anti-aliased curve step lags
    // by. Measured from the phase of a 3 kHz tone (within one period; the DC blocker's
    // lead there is below 0.01 samples), and as a whole from the onset.
    PreparedEngine p;
    Settings s;
    s.shape = 2;
    constexpr double tone = 3000.0;
    const auto input = sine (2, 24000, tone, 0.3);
    const auto output = run (p.engine, input, s);

    auto phaseAt = [] (const std::vector<float>& x, int start, int length)
    {
        std::complex<double> sum {};
        for (int i = 0; i < length; ++i)
            sum += static_cast<double> (x[static_cast<size_t> (start + i)]) * std::polar (1.0, -2.0 * 3.14159265358979323846 * tone * (start + i) / rate);
        return std::arg (sum);
    };
    const double lag = std::remainder (phaseAt (input[0], 19200, 4800) - phaseAt (output[0], 19200, 4800), 2.0 * 3.14159265358979323846);
    const double period = rate / tone;
    const double fraction = lag / (2.0 * 3.14159265358979323846) * period; // the delay modulo one period
    const double expected = p.engine.latency + 0.125;
    EXPECT_NEAR (std::remainder (fraction - expected, period), 0.0, 0.05);

    // The whole delay, not only its part within one period: the output's first
    // sample above a tenth of the input's level comes a latency after the input's.
    int firstIn = 0, firstOut = 0;
    while (std::abs (input[0][static_cast<size_t> (firstIn)]) < 0.03f)
        ++firstIn;
    while (std::abs (output[0][static_cast<size_t> (firstOut)]) < 0.03f)
        ++firstOut;
    EXPECT_NEAR (firstOut - firstIn, p.engine.latency, 1);
}

TEST (Engine, OversamplingKeepsTheAliasesFarDown)
{
    // A 5 kHz sine (4999 Hz, so that no alias lands on a harmonic) at -6 dBFS and drive
    // 100 %: the power at the tone's harmonics against everything else up to 20 kHz.
    // Measured: about 64 dB oversampled (61 for Hard), 27 dB in live mode, 14 dB for
    // the plain curve at 1x. A dropped or mis-set stage lets the aliases through.
    // (Counted up to Nyquist the oversampled ratio is only 31 dB: the 5th harmonic at
    // 25 kHz lies in the transition band of the last downsampling filter and folds to
    // 23 kHz, where nobody hears it.)
    constexpr double tone = 4999.0;
    constexpr int settle = 24000, size = 16384;
    Signal input (1, std::vector<float> (settle + size));
    for (size_t i = 0; i < input[0].size(); ++i)
        input[0][i] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979323846 * tone * static_cast<double> (i) / rate));

    for (int shape = 0; shape < 3; ++shape)
    {
        std::vector<float> plain (input[0].size());
        const float drive = juce::Decibels::decibelsToGain (30.0f);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = ardo::shapeCurve (shape, input[0][i] * drive);

        double ratio[2] {};
        for (const bool liveMode : { false, true })
        {
            PreparedEngine p (rate, 512, liveMode);
            Settings s;
            s.shape = shape;
            s.drive = 100.0f;
            const auto out = run (p.engine, input, s);
            ratio[liveMode ? 1 : 0] = testing_support::signalToAliasingDb (out[0].data() + settle, size, tone, rate, 20000.0);
        }
        const double plainRatio = testing_support::signalToAliasingDb (plain.data() + settle, size, tone, rate, 20000.0);
        EXPECT_GT (ratio[0], 55.0) << shape;
        EXPECT_GT (ratio[0], ratio[1] + 30.0) << shape;
        EXPECT_GT (ratio[0], plainRatio + 40.0) << shape;
        EXPECT_LT (ratio[1], 35.0) << shape; // live mode: anti-aliasing alone
    }
}

TEST (Engine, RepreparationStartsFromSilence)
{
    // Preparing again resets every signal state (filters, curve state, envelopes,
    // level match, dry delay, ramps): afterwards the engine gives exactly what a
    // fresh one gives.
    Settings s;
    s.drive = 90.0f;
    s.tone = 40.0f;
    s.mix = 60.0f;
    s.shape = 1;
    s.byHand = { true, false, true, false, false };
    PreparedEngine used, fresh;
    run (used.engine, noise (30000, 0.9f, 21), s);
    EXPECT_NE (used.engine.getAdaaState (0), 0.0);
    used.engine.prepare (rate, 512);
    EXPECT_EQ (used.engine.getAdaaState (0), 0.0);
    EXPECT_EQ (used.engine.getAdaaState (1), 0.0);
    EXPECT_EQ (used.engine.inputPeak.load(), 0.0f);

    const auto input = noise (20000, 0.7f, 22);
    EXPECT_EQ (run (used.engine, input, s), run (fresh.engine, input, s));
}

class MixZero : public testing::TestWithParam<bool>
{
};

TEST_P (MixZero, OutputIsTheInputDelayedByTheLatency)
{
    const bool liveMode = GetParam();
    PreparedEngine p (rate, 512, liveMode);
    Settings s;
    s.mix = 0.0f;
    s.drive = 80.0f;
    s.shape = 2;
    const auto input = noise (24000, 0.8f, 1);
    const auto output = run (p.engine, input, s);

    // After the 30 ms glide of the mix (1440 samples) the wet path is gone and the
    // output is the input, delayed by exactly the latency (none in live mode).
    const int delay = liveMode ? 0 : p.engine.latency;
    for (size_t c = 0; c < 2; ++c)
        for (int i = 1440 + delay; i < 24000; ++i)
            ASSERT_EQ (output[c][static_cast<size_t> (i)], input[c][static_cast<size_t> (i - delay)]) << c << " " << i;
}

INSTANTIATE_TEST_SUITE_P (Engine, MixZero, testing::Values (false, true),
                          [] (const auto& param) { return param.param ? "Live" : "Oversampled"; });

class Alignment : public testing::TestWithParam<bool>
{
};

TEST_P (Alignment, WetAndDryAddUpInPhase)
{
    // Half wet, half dry with the curve in its linear range: the two only add up to
    // the input's level when the dry is delayed exactly as the wet. (A mismatch of
    // the oversampler's latency would cost many dB at 3 kHz; what is left is the
    // curve step's 1/8-sample delay at 4x and the filters' ripple, well below 0.1 dB.)
    PreparedEngine p (rate, 512, GetParam());
    Settings s;
    s.mix = 50.0f;
    const auto input = sine (2, 48000, 3000.0, 0.05);
    const auto output = run (p.engine, input, s);
    EXPECT_NEAR (toDb (amplitudeAtEnd (output, 3000.0, 9600) / 0.05), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Engine, Alignment, testing::Values (false, true),
                          [] (const auto& param) { return param.param ? "Live" : "Oversampled"; });

TEST (Engine, CompensationHoldsTheWetLevelOfAHalfScaleSine)
{
    // A -6 dBFS sine: the compensated wet (before the automatic gain) keeps its RMS
    // from drive 0 to drive 100. The compensation is worked out on the plain curve at
    // 96 points; what the oversampler drops above 21 kHz and the anti-aliasing's
    // gentle low-pass make a difference of about 0.01 dB at 1 kHz; 0.1 dB allows for
    // that with room.
    for (int shape = 0; shape < 3; ++shape)
    {
        double wetRms[2] {};
        for (int d = 0; d < 2; ++d)
        {
            PreparedEngine p;
            Settings s;
            s.shape = shape;
            s.drive = d == 0 ? 0.0f : 100.0f;
            run (p.engine, sine (2, 96000, 1000.0, 0.5), s);
            wetRms[d] = std::sqrt (p.engine.getWetMeanSquare());
        }
        EXPECT_NEAR (toDb (wetRms[1] / wetRms[0]), 0.0, 0.1) << "shape " << shape;
    }

    // It does real work: uncompensated, drive 100 would be several dB louder.
    ardo::Engine engine;
    for (int shape = 0; shape < 3; ++shape)
    {
        EXPECT_EQ (engine.compensationFor (shape, 0.0f), 1.0f);
        EXPECT_LT (toDb (engine.compensationFor (shape, 100.0f)), -4.0);
    }
}

TEST (Engine, ToneTiltsAroundTheSplit)
{
    // Three tones in the curve's linear range; the ratio of each to its level at
    // tone 0 is the tilt. Tone -100 lifts the lows by 6 dB and cuts the highs by
    // 6 dB, +100 the reverse. The boosted band gets its 6 dB (within 0.4 dB at 30 Hz,
    // 100 Hz and 10 kHz). The cut falls short where the one-pole split leaks the
    // other, boosted band in: at 100 Hz the low-pass still passes 15 % in
    // quadrature, and between 10 kHz and Nyquist it is only 23..27 dB down, so the cut
    // there is about 4.8 dB instead of 6; a 1.4 dB tolerance on the cut covers that.
    const double tones[] { 30.0, 100.0, 10000.0 };
    Signal input = sine (2, 96000, tones[0], 0.02);
    for (size_t t = 1; t < 3; ++t)
        input = sum (input, sine (2, 96000, tones[t], 0.02));

    auto levels = [&] (float tone)
    {
        PreparedEngine p;
        Settings s;
        s.tone = tone;
        const auto out = run (p.engine, input, s);
        std::array<double, 3> a {};
        for (size_t t = 0; t < 3; ++t)
            a[t] = amplitudeAtEnd (out, tones[t], 48000);
        return a;
    };

    const auto flat = levels (0.0f);
    for (const float tone : { -100.0f, 100.0f })
    {
        const auto tilted = levels (tone);
        for (size_t t = 0; t < 3; ++t)
        {
            const bool low = tones[t] < 650.0;
            const double expected = (low == (tone < 0.0f)) ? 6.0 : -6.0;
            const double measured = toDb (tilted[t] / flat[t]);
            if (expected > 0.0)
                EXPECT_NEAR (measured, expected, 0.4) << tone << " at " << tones[t] << " Hz";
            else
                EXPECT_NEAR (measured, expected, 1.4) << tone << " at " << tones[t] << " Hz";
        }
    }

    // Tone 0 leaves the DC-blocked wet as it is: the tones come out at their input
    // level (the 12 Hz DC blocker takes 0.6 dB off 30 Hz, nothing off the others).
    EXPECT_NEAR (toDb (flat[0] / 0.02), -0.64, 0.1);
    EXPECT_NEAR (toDb (flat[1] / 0.02), 0.0, 0.1);
    EXPECT_NEAR (toDb (flat[2] / 0.02), 0.0, 0.1);
}

TEST (Engine, DcIsRemoved)
{
    // A sine on an offset through the asymmetric Warm curve, which makes DC of its
    // own: after the 12 Hz DC blocker has settled nothing of it is left.
    PreparedEngine p;
    Settings s;
    s.shape = 1;
    s.drive = 30.0f;
    auto input = sine (2, 96000, 1000.0, 0.3);
    for (auto& channel : input)
        for (auto& v : channel)
            v += 0.2f;
    const auto output = run (p.engine, input, s);

    double mean = 0.0;
    for (size_t i = 72000; i < 96000; ++i)
        mean += output[0][i];
    mean /= 24000.0;
    EXPECT_LT (std::abs (mean), 1.0e-3);
    EXPECT_GT (testing_support::rms (output[0].data() + 72000, 24000), 0.05); // the tone is still there
}

TEST (Engine, AutomaticGainStaysWithinItsLimits)
{
    PreparedEngine p;
    Settings s;
    s.shape = 2;
    s.drive = 100.0f;

    // A very loud input clipped to +-1: the wet is far below the dry, the gain
    // stops at +12 dB.
    run (p.engine, sine (2, 48000, 500.0, 8.0), s);
    EXPECT_FLOAT_EQ (p.engine.getAutoGainTarget(), 4.0f);
    EXPECT_NEAR (p.engine.getAutoGain(), 4.0f, 1.0e-3f);

    // Through silence the target holds.
    run (p.engine, Signal (2, std::vector<float> (96000, 0.0f)), s);
    EXPECT_FLOAT_EQ (p.engine.getAutoGainTarget(), 4.0f);

    // Quiet input at drive 100 (a fresh engine: the level match forgets with a 0.4 s
    // time constant): the wet is louder than the dry, the gain goes down.
    PreparedEngine quiet;
    run (quiet.engine, sine (2, 96000, 500.0, 1.0e-3), s);
    EXPECT_LT (quiet.engine.getAutoGainTarget(), 0.5f);
    EXPECT_GT (quiet.engine.getAutoGainTarget(), 0.03f);

    // Whatever the level and the settings, block by block, the target stays in range.
    juce::Random random (4);
    ardo::Engine& e = p.engine;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 600; ++b)
    {
        const float level = std::pow (10.0f, random.nextFloat() * 8.0f - 6.0f); // 1e-6 .. 100
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * level);
        e.setParams (random.nextFloat() * 100.0f, random.nextFloat() * 200.0f - 100.0f, random.nextInt (3),
                     random.nextFloat() * 100.0f);
        e.setHarmonics ({ random.nextBool(), random.nextBool(), false, false, random.nextBool() },
                        { 0.0f, -10.0f, -60.0f, -30.0f, -5.0f });
        e.process (buffer, 2);
        ASSERT_GE (e.getAutoGainTarget(), 0.03f);
        ASSERT_LE (e.getAutoGainTarget(), 4.0f);
        ASSERT_GE (e.getAutoGain(), 0.03f - 1.0e-6f);
        ASSERT_LE (e.getAutoGain(), 4.0f + 1.0e-6f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
}

TEST (Engine, LongHostBlocksGiveTheSameOutputAsShortOnes)
{
    // Prepared for 512: a 4096-sample host block is processed as eight chunks, with
    // the level match updated after each, exactly as eight 512-sample blocks are.
    // Also an odd length (1000 = 512 + 488), harmonics set by hand, and settings that
    // change from one long block to the next.
    const int n = 4096 * 6 + 1000;
    const auto input = noise (n, 0.6f, 7);
    PreparedEngine longBlocks, shortBlocks;
    juce::AudioBuffer<float> longBuffer (2, 4096), shortBuffer (2, 512);

    int start = 0;
    for (int b = 0; start < n; ++b)
    {
        const int len = std::min (b % 2 == 0 ? 4096 : 1000, n - start);
        Settings s;
        s.drive = static_cast<float> (b * 15 % 100);
        s.tone = static_cast<float> (b * 37 % 200 - 100);
        s.mix = static_cast<float> (100 - b * 9);
        s.shape = b % 3;
        s.byHand = { true, false, b > 2, false, false };
        s.levelsDb = { -12.0f, -30.0f, -40.0f, -30.0f, -30.0f };

        longBuffer.setSize (2, len, false, false, true);
        for (int c = 0; c < 2; ++c)
            longBuffer.copyFrom (c, 0, input[static_cast<size_t> (c)].data() + start, len);
        longBlocks.engine.setParams (s.drive, s.tone, s.shape, s.mix);
        longBlocks.engine.setHarmonics (s.byHand, s.levelsDb);
        longBlocks.engine.process (longBuffer, 2);

        shortBlocks.engine.setParams (s.drive, s.tone, s.shape, s.mix);
        shortBlocks.engine.setHarmonics (s.byHand, s.levelsDb);
        for (int offset = 0; offset < len; offset += 512)
        {
            const int part = std::min (512, len - offset);
            shortBuffer.setSize (2, part, false, false, true);
            for (int c = 0; c < 2; ++c)
                shortBuffer.copyFrom (c, 0, input[static_cast<size_t> (c)].data() + start + offset, part);
            shortBlocks.engine.process (shortBuffer, 2);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < part; ++i)
                    ASSERT_EQ (longBuffer.getSample (c, offset + i), shortBuffer.getSample (c, i))
                        << "block " << b << " sample " << offset + i;
        }
        start += len;
    }
    EXPECT_EQ (longBlocks.engine.getAutoGainTarget(), shortBlocks.engine.getAutoGainTarget());
}

TEST (Engine, MonoIsChannelZeroWithASilentPartner)
{
    // A one-channel buffer comes out as channel 0 of a stereo buffer whose second
    // channel is silent (the level match divides by two channels' worth either way).
    const int n = 20000;
    auto stereo = noise (n, 0.7f, 9);
    std::fill (stereo[1].begin(), stereo[1].end(), 0.0f);
    const Signal mono { stereo[0] };

    Settings s;
    s.drive = 60.0f;
    s.mix = 70.0f;
    s.shape = 1;
    s.byHand = { true, false, false, false, false };
    PreparedEngine a, b, c;
    const auto monoOut = run (a.engine, mono, s);
    const auto stereoOut = run (b.engine, stereo, s);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (monoOut[0][static_cast<size_t> (i)], stereoOut[0][static_cast<size_t> (i)]) << i;

    // A mono bus in a two-channel buffer: channel 1 is neither read nor written.
    auto twoChannels = noise (n, 0.7f, 9);
    const auto busOut = run (c.engine, twoChannels, s, 512, 1);
    EXPECT_EQ (busOut[1], twoChannels[1]);
    EXPECT_EQ (busOut[0], monoOut[0]);
}

TEST (Engine, ChannelsBeyondTheSecondAreUntouched)
{
    PreparedEngine p;
    Settings s;
    s.drive = 100.0f;
    auto input = noise (4000, 0.5f, 3);
    const auto extra = noise (4000, 0.5f, 4);
    input.push_back (extra[0]);
    input.push_back (extra[1]);
    const auto output = run (p.engine, input, s);
    EXPECT_EQ (output[2], input[2]);
    EXPECT_EQ (output[3], input[3]);
    EXPECT_NE (output[0], input[0]);
    EXPECT_NE (output[1], input[1]);
}

TEST (Engine, EmptyBlockChangesNothing)
{
    const auto input = noise (6000, 0.5f, 5);
    Settings s;
    s.drive = 40.0f;
    PreparedEngine withEmpty, without;
    const auto first = run (withEmpty.engine, input, s);
    run (without.engine, input, s);

    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_EQ (withEmpty.engine.process (empty, 2), 0.0f);
    EXPECT_EQ (run (withEmpty.engine, input, s), run (without.engine, input, s));
}

TEST (Engine, UnpreparedEngineLeavesTheBufferAlone)
{
    ardo::Engine engine;
    auto input = noise (512, 0.5f, 6);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, input[static_cast<size_t> (c)].data(), 512);
    EXPECT_EQ (engine.process (buffer, 2), 0.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input[0][static_cast<size_t> (i)]);
}

TEST (Engine, ReportsTheInputPeakOfTheUsedChannels)
{
    PreparedEngine p;
    juce::AudioBuffer<float> buffer (3, 1500);
    buffer.clear();
    buffer.setSample (0, 100, -0.25f);
    buffer.setSample (1, 1400, 0.5f); // in the third chunk of a 1500-sample block
    buffer.setSample (2, 10, 0.9f);   // not an engine channel
    p.engine.setParams (0.0f, 0.0f, 0, 100.0f);
    EXPECT_EQ (p.engine.process (buffer, 3), 0.5f);
    buffer.clear();
    buffer.setSample (1, 7, 0.75f);
    EXPECT_EQ (p.engine.process (buffer, 1), 0.0f); // mono: channel 1 is not input
}

TEST (Engine, ParametersGlideFromUnityAfterPreparation)
{
    // Freshly prepared, every smoothed parameter starts at 1.0 and glides to its
    // target over floor(0.03 * rate) samples. With mix 0 the wet share m falls from
    // 1 in equal steps; it is read back against a second engine at mix 100, whose
    // output is the wet alone (the mix touches nothing else).
    for (const double sampleRate : { 48000.0, 44100.0 })
    {
        const int steps = static_cast<int> (std::floor (0.03 * sampleRate));
        const auto input = noise (4096, 0.9f, 8);
        Settings s;
        s.shape = 2;
        s.drive = 0.0f;
        PreparedEngine dryOnly (sampleRate, 512, true), wetOnly (sampleRate, 512, true);
        s.mix = 0.0f;
        const auto mixed = run (dryOnly.engine, input, s);
        s.mix = 100.0f;
        const auto wet = run (wetOnly.engine, input, s);

        int checked = 0;
        for (int i = 0; i < steps + 200; ++i)
        {
            const auto k = static_cast<size_t> (i);
            const double d = input[0][k], t = wet[0][k], y = mixed[0][k];
            const double expected = std::max (0.0, 1.0 - (i + 1.0) / steps);
            if (i >= steps - 1)
            {
                ASSERT_EQ (mixed[0][k], input[0][k]) << sampleRate << " " << i;
            }
            else if (std::abs (t - d) > 0.05)
            {
                EXPECT_NEAR ((y - d) / (t - d), expected, 5.0e-4) << sampleRate << " " << i;
                ++checked;
            }
        }
        EXPECT_GT (checked, steps / 4);
        EXPECT_NE (mixed[0][static_cast<size_t> (steps - 2)], input[0][static_cast<size_t> (steps - 2)]);
    }
}

TEST (Engine, ExtremeFiniteInputGivesFiniteOutput)
{
    // Samples near the largest float would overflow once driven by 30 dB; the engine
    // limits what it takes in so that every stage stays finite, and it recovers from
    // samples that are not numbers at all.
    for (const bool liveMode : { false, true })
    {
        PreparedEngine p (rate, 512, liveMode);
        Settings s;
        s.drive = 100.0f;
        s.byHand = { true, true, true, true, true };
        auto input = noise (9600, 0.5f, 12);
        for (size_t i = 1000; i < 1010; ++i)
        {
            input[0][i] = std::numeric_limits<float>::max();
            input[1][i] = -std::numeric_limits<float>::max();
        }
        input[0][3000] = std::numeric_limits<float>::quiet_NaN();
        input[1][3001] = std::numeric_limits<float>::infinity();
        const auto output = run (p.engine, input, s);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < output[c].size(); ++i)
                ASSERT_TRUE (std::isfinite (output[c][i])) << liveMode << " " << c << " " << i;
        EXPECT_GT (testing_support::rms (output[0].data() + 8000, 1600), 0.05);
    }
}
