#include "engine/Curves.h"
#include "engine/HarmonicRewrite.h"
#include "engine/HarmonicTables.h"

#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr int soft = 0, warm = 1, hard = 2;
constexpr double pi = 3.14159265358979323846;

double toDb (double ratio)
{
    return testing_support::toDb (ratio);
}

int pointNear (float amplitude)
{
    return juce::roundToInt (std::log (amplitude / 0.01f) / std::log (6400.0f) * 95.0f);
}
} // namespace

TEST (HarmonicTables, AmplitudePoints)
{
    EXPECT_FLOAT_EQ (ardo::HarmonicTables::amplitude (0), 0.01f);
    EXPECT_NEAR (ardo::HarmonicTables::amplitude (95), 64.0f, 1.0e-3f);
    for (int j = 1; j < ardo::HarmonicTables::numPoints; ++j)
        EXPECT_NEAR (ardo::HarmonicTables::amplitude (j) / ardo::HarmonicTables::amplitude (j - 1), 1.0966f, 1.0e-3f);
}

TEST (HarmonicTables, CoefficientsMatchTheCurvesAnalytically)
{
    const auto& t = ardo::HarmonicTables::get();

    // Small amplitude, Soft: tanh x ~ x - x^3/3, so with x = A sin(theta) the
    // fundamental is A - A^3/4 and the third-order Chebyshev coefficient -A^3/12
    // (the A^5 terms are below 1e-3 relative here).
    const int j = pointNear (0.1f);
    const double a = ardo::HarmonicTables::amplitude (j);
    EXPECT_NEAR (t.coefficient (soft, j, 0), a - a * a * a / 4.0, 1.0e-3 * a);
    EXPECT_NEAR (t.coefficient (soft, j, 2), -a * a * a / 12.0, 2.0e-2 * a * a * a / 12.0);

    // Odd curves make no even orders; Warm does.
    for (int p = 0; p < ardo::HarmonicTables::numPoints; ++p)
    {
        for (const int s : { soft, hard })
        {
            EXPECT_NEAR (t.coefficient (s, p, 1), 0.0f, 1.0e-6f * ardo::HarmonicTables::amplitude (p));
            EXPECT_NEAR (t.coefficient (s, p, 3), 0.0f, 1.0e-6f * ardo::HarmonicTables::amplitude (p));
        }
    }
    EXPECT_GT (std::abs (t.coefficient (warm, pointNear (1.0f), 1)), 0.05f);

    // Hard is the identity up to 0.65: the fundamental is A, nothing else.
    const int linear = pointNear (0.5f);
    EXPECT_NEAR (t.coefficient (hard, linear, 0), ardo::HarmonicTables::amplitude (linear), 1.0e-6f);
    for (int i = 1; i < 6; ++i)
        EXPECT_NEAR (t.coefficient (hard, linear, i), 0.0f, 1.0e-6f);

    // At 64 the Hard curve is nearly a square wave: fundamental 4/pi, third order
    // -(4/pi)/3; the knee (1.35 of 64) costs about 2 %.
    EXPECT_NEAR (t.coefficient (hard, 95, 0), 4.0 / pi, 0.02 * 4.0 / pi);
    EXPECT_NEAR (t.coefficient (hard, 95, 2), -4.0 / pi / 3.0, 0.04 * 4.0 / pi / 3.0);
}

TEST (HarmonicTables, WhereTheCurvesMakeEachHarmonicAndItsSign)
{
    // What the polarity of hand-set harmonics rests on. A coefficient that is zero in
    // exact arithmetic (the even orders of the odd curves; every order of Hard while
    // the sine stays within its identity, up to 0.65) holds the analysis's rounding
    // noise: far below the 1e-6 share that counts as made by the curve (at most 1e-7
    // here, 2.7e-8 measured), but its sign changes from point to point.
    using Tables = ardo::HarmonicTables;
    const auto& t = Tables::get();
    for (int s = 0; s < 3; ++s)
    {
        for (int order = 2; order <= 6; ++order)
        {
            int signChanges = 0;
            for (int p = 0; p < Tables::numPoints; ++p)
            {
                const bool zeroInExactArithmetic = (s != warm && order % 2 == 0)
                                                   || (s == hard && Tables::amplitude (p) <= 0.65f);
                const float share = std::abs (t.coefficient (s, p, order - 1) / t.coefficient (s, p, 0));
                if (zeroInExactArithmetic)
                {
                    EXPECT_LT (share, 1.0e-7f) << s << " " << order << " " << p;
                }
                if (p > 0 && (t.coefficient (s, p, order - 1) < 0.0f) != (t.coefficient (s, p - 1, order - 1) < 0.0f))
                    ++signChanges;
            }
            if (s != warm && order % 2 == 0)
            {
                EXPECT_GT (signChanges, 5) << s << " " << order; // the noise's sign is anything
            }
        }
    }

    // Where the curve does make an order, its component keeps one sign over the whole
    // table, but for Hard's 5th, which passes through zero once, between points 54 and
    // 55 (amplitudes 1.46 and 1.60).
    for (int s = 0; s < 3; ++s)
    {
        for (int order = 2; order <= 6; ++order)
        {
            int last = -1, changes = 0, changedAt = -1;
            for (int p = 0; p < Tables::numPoints; ++p)
            {
                if (! t.makesHarmonic (s, p, order))
                    continue;
                if (last >= 0 && (t.coefficient (s, p, order - 1) < 0.0f) != (t.coefficient (s, last, order - 1) < 0.0f))
                {
                    ++changes;
                    changedAt = p;
                }
                last = p;
            }
            const bool crosses = s == hard && order == 5;
            EXPECT_EQ (changes, crosses ? 1 : 0) << s << " " << order;
            if (crosses)
            {
                EXPECT_EQ (changedAt, 55);
            }
        }
    }
    EXPECT_TRUE (t.makesHarmonic (hard, 54, 5));
    EXPECT_TRUE (t.makesHarmonic (hard, 55, 5));

    // The polarity of a hand-set harmonic is one sign per order: the curve's own
    // wherever it makes the order, +1 for the orders it never makes; for Hard's 5th
    // the sign where it is strongest, which is the curve's own from point 55 on.
    struct Expected
    {
        int shape, order;
        float polarity;
    };
    const Expected expected[] { { soft, 2, 1.0f }, { soft, 3, -1.0f }, { soft, 4, 1.0f },  { soft, 5, 1.0f },
                                { soft, 6, 1.0f }, { warm, 2, -1.0f }, { warm, 3, -1.0f }, { warm, 4, 1.0f },
                                { warm, 5, 1.0f }, { warm, 6, -1.0f }, { hard, 2, 1.0f },  { hard, 3, -1.0f },
                                { hard, 4, 1.0f }, { hard, 5, 1.0f },  { hard, 6, 1.0f } };
    for (const auto& e : expected)
    {
        const float polarity = t.polarity (e.shape)[e.order - 2];
        EXPECT_EQ (polarity, e.polarity) << e.shape << " " << e.order;
        for (int p = e.shape == hard && e.order == 5 ? 55 : 0; p < Tables::numPoints; ++p)
        {
            if (t.makesHarmonic (e.shape, p, e.order))
            {
                EXPECT_EQ (t.coefficient (e.shape, p, e.order - 1) < 0.0f, polarity < 0.0f) << e.shape << " " << e.order << " " << p;
            }
        }
    }
}

TEST (HarmonicTables, BuiltOnceAcrossThreads)
{
    const ardo::HarmonicTables* seen[4] {};
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back ([&s] { s = &ardo::HarmonicTables::get(); });
    for (auto& th : threads)
        th.join();
    for (auto* s : seen)
        EXPECT_EQ (s, &ardo::HarmonicTables::get());
}

namespace
{
/** One block through rewrite() against correction() sample by sample, from the same
    envelope: channel 0 jumps between random amplitudes, channel 1 sweeps up from
    0.005 to 100 and back. Returns how many intervals of the table channel 1's
    envelope left out. */
int expectBlockFormMatchesSampleForm (int shift, float release, int shape, bool steady, ardo::curves::LaneSet lanes,
                                      juce::Random& random)
{
    const auto& tables = ardo::HarmonicTables::get();
    const int hostSamples = 1001;
    const int n = hostSamples << shift;
    std::vector<float> input (static_cast<size_t> (2 * n));
    float amplitude = 0.001f;
    for (int j = 0; j < n; ++j)
    {
        if (j % 50 == 0)
            amplitude = 0.001f * std::pow (1.0e5f, random.nextFloat()); // 0.001 .. 100
        input[static_cast<size_t> (j)] = amplitude * std::sin (0.05f * static_cast<float> (j));
        const float rise = 1.0f - std::abs (2.0f * static_cast<float> (j) / static_cast<float> (n) - 1.0f);
        input[static_cast<size_t> (n + j)] = 0.005f * std::pow (2.0e4f, rise) * std::sin (1.6f * static_cast<float> (j) + 1.3f);
    }

    std::vector<std::vector<float>> enable (5, std::vector<float> (hostSamples)), level = enable;
    for (size_t i = 0; i < 5; ++i)
    {
        for (int k = 0; k < hostSamples; ++k)
        {
            // Harmonic 2 fades through the skip threshold, the others switch at random.
            const float fade = static_cast<float> (k) / hostSamples * 4.0e-4f;
            enable[i][static_cast<size_t> (k)] = i == 0 ? fade : (random.nextInt (3) == 0 ? 0.0f : random.nextFloat());
            level[i][static_cast<size_t> (k)] = random.nextFloat();
        }
        if (steady)
        {
            // On, off, below the skip threshold, part way, on.
            const float held[5] { 1.0f, 0.0f, 5.0e-5f, 0.6f, 1.0f };
            // Only the first entries may be read: the engine fills no more.
            enable[i][0] = held[i];
            std::fill (enable[i].begin() + 1, enable[i].end(), std::numeric_limits<float>::quiet_NaN());
            std::fill (level[i].begin() + 1, level[i].end(), std::numeric_limits<float>::quiet_NaN());
        }
    }
    const float* enablePointers[5];
    const float* levelPointers[5];
    for (size_t i = 0; i < 5; ++i)
    {
        enablePointers[i] = enable[i].data();
        levelPointers[i] = level[i].data();
    }

    std::vector<float> blockOut (static_cast<size_t> (2 * n)), sampleOut (static_cast<size_t> (2 * n));
    for (size_t i = 0; i < blockOut.size(); ++i)
        blockOut[i] = sampleOut[i] = random.nextFloat() - 0.5f;
    float* outputs[2] { blockOut.data(), blockOut.data() + n };
    float envelope[2] { 0.3f, 0.0f };

    ardo::harmonics::Block block;
    block.output = outputs;
    block.input = input.data();
    block.numSamples = n;
    block.shift = shift;
    block.shape = shape;
    const ardo::harmonics::EnvelopeSegments segments (release);
    block.segments = &segments;
    block.envelope = envelope;
    block.enable = enablePointers;
    block.level = levelPointers;
    block.steadyRamps = steady;
    ardo::harmonics::rewrite (block, lanes);

    double referenceEnvelope[2] { 0.3f, 0.0f };
    std::vector<float> followed (static_cast<size_t> (n));
    std::vector<bool> intervalSeen (95, false);
    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < n; j += segments.length)
            referenceEnvelope[c] = segments.follow (input.data() + c * n + j, followed.data() + j,
                                                    std::min (segments.length, n - j), referenceEnvelope[c]);
        for (int j = 0; j < n; ++j)
        {
            const float x = input[static_cast<size_t> (c * n + j)];
            const float h = std::max (0.01f, followed[static_cast<size_t> (j)]);
            if (c == 1)
                intervalSeen[static_cast<size_t> (std::min (94.0, std::log (h / 0.01) / std::log (6400.0) * 95.0))] = true;
            const auto k = steady ? size_t {} : static_cast<size_t> (j >> shift);
            float w[5], l[5];
            for (size_t i = 0; i < 5; ++i)
            {
                w[i] = enable[i][k];
                l[i] = level[i][k];
            }
            sampleOut[static_cast<size_t> (c * n + j)] += ardo::harmonics::correction (tables, shape, x, h, w, l);
        }
        EXPECT_EQ (envelope[c], static_cast<float> (referenceEnvelope[c]));
    }

    const auto [blockAt, sampleAt] = std::mismatch (blockOut.begin(), blockOut.end(), sampleOut.begin());
    EXPECT_TRUE (blockAt == blockOut.end()) << "first difference at sample " << (blockAt - blockOut.begin()) << ": "
                                            << std::hexfloat << *blockAt << " against " << *sampleAt;
    return static_cast<int> (std::count (intervalSeen.begin(), intervalSeen.end(), false));
}
} // namespace

TEST (HarmonicRewrite, BlockFormIsBitIdenticalToTheSampleForm)
{
    // The engine's rewrite runs in SIMD lanes with skipped harmonics weighted 0;
    // it must give exactly what correction() gives one sample at a time, for both
    // rates, blocks that are no multiple of the lane count, fades through the skip
    // threshold and amplitudes across the whole table and beyond its ends. The sweep
    // takes the envelope through every interval of the table (with the fast release,
    // also falling), so that lanes of one group straddle the points. With steady
    // ramps (each holding one value through the block, as the engine flags them) the
    // same again. Every lane set this processor runs: 4, 8 and 16 lanes.
    using ardo::curves::LaneSet;
    juce::Random random (99);
    for (const auto lanes : { LaneSet::sse2, LaneSet::avx2, LaneSet::avx512 })
    {
        if (lanes > ardo::curves::bestLaneSet())
            continue;
        for (const int shift : { 0, 2 })
            for (const float release : { 0.9995f, 0.98f })
                for (const int shape : { soft, warm, hard })
                    for (const bool steady : { false, true })
                    {
                        SCOPED_TRACE (testing::Message() << "lane set " << static_cast<int> (lanes) << ", shift " << shift
                                                         << ", release " << release << ", shape " << shape
                                                         << (steady ? ", steady" : ""));
                        EXPECT_EQ (expectBlockFormMatchesSampleForm (shift, release, shape, steady, lanes, random), 0);
                    }
    }
}

TEST (HarmonicRewrite, SegmentedEnvelopeFollowsTheSerialRecurrence)
{
    // The envelope worked out a segment at a time against env = max (|x|, env * r)
    // one sample after another, in float (the serial form) and in long double (the
    // exact value of the recurrence), over 200,000 samples of music-like input:
    // bursts of random amplitude, decays, silence. The segmented values stay within
    // a few roundings of the exact ones, closer than the serial float chain (which
    // drifts, one rounding a sample, while it decays), and the value carried on is
    // the last one written. Both releases the engine uses at 48 kHz, and a short one.
    juce::Random random (7);
    for (const float release : { std::exp (-1.0f / (0.03f * 48000.0f)), std::exp (-1.0f / (0.12f * 48000.0f)), 0.9f })
    {
        SCOPED_TRACE (testing::Message() << "release " << release);
        const ardo::harmonics::EnvelopeSegments segments (release);
        constexpr int n = 200000;
        std::vector<float> x (n), followed (n);
        float amplitude = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            if (j % 3000 == 0)
                amplitude = random.nextInt (4) == 0 ? 0.0f : std::pow (10.0f, 4.0f * random.nextFloat() - 3.0f);
            x[static_cast<size_t> (j)] = amplitude * (2.0f * random.nextFloat() - 1.0f) * (j % 3000 < 600 ? 1.0f : 0.0f);
        }

        double carried = 0.25;
        for (int j = 0; j < n; j += segments.length)
        {
            const int count = std::min (segments.length, n - j);
            carried = segments.follow (x.data() + j, followed.data() + j, count, carried);
            // The value carried on is the segment's last one, before the roundings of its
            // decayed term (the carry stays in double precision); below 1e-30 the floats
            // lose precision, and the engine flushes them to zero anyway.
            const double last = followed[static_cast<size_t> (j + count - 1)];
            if (last > 1.0e-30)
            {
                ASSERT_LE (std::abs (carried - last), 2.0 * std::numeric_limits<float>::epsilon() * last);
            }
        }

        float serial = 0.25f;
        long double exact = 0.25L;
        double worstToExact = 0.0, worstSerialToExact = 0.0;
        for (size_t j = 0; j < x.size(); ++j)
        {
            serial = std::max (std::abs (x[j]), serial * release);
            exact = std::max (static_cast<long double> (std::abs (x[j])), exact * static_cast<long double> (release));
            if (exact < 1.0e-30L)
                continue; // decayed into nothing; the engine flushes that to zero anyway
            worstToExact = std::max (worstToExact, static_cast<double> (std::abs (followed[j] - exact) / exact));
            worstSerialToExact = std::max (worstSerialToExact, static_cast<double> (std::abs (serial - exact) / exact));
        }
        // The rising term is four roundings of at most half an ulp from the exact value
        // (the two powers and the two products): 2 epsilons. A carried value that came
        // from it decays exactly in double, and its decayed term adds three roundings
        // (the value and the power to float, their product): 3.5 epsilons at most.
        // Measured 2.3e-7 to 3.0e-7 (2.6 epsilons) here, against 2.4e-6 to 4.8e-6 for the
        // serial chain.
        EXPECT_LT (worstToExact, 3.5 * std::numeric_limits<float>::epsilon());
        EXPECT_LT (worstToExact, worstSerialToExact);
    }
}

TEST (HarmonicRewrite, LevelZeroTakesTheCurvesOwnComponentOut)
{
    // The curve's output for a sine of amplitude A on a table point, with the envelope
    // at A (no release: no droop) and the plain curve (no anti-aliasing: no lag). With
    // a level of 0 the correction is -N T3 (x / A), which takes out what the table
    // measured: the 3rd is gone to the rounding of single precision, far below the
    // -60 dB that the bottom of the range would otherwise leave. Between two points the
    // linear interpolation of N leaves less than -70 dB. With a level of 0.001 the 3rd
    // is at -60 dB (on a point; between points that residue adds to it); the 5th,
    // left to the curve, stays as it is.
    // Four periods of the table's 512 sine samples: the Blackman-Harris window then
    // keeps the fundamental out of the harmonics' bins entirely.
    constexpr int n = 2048;
    const auto& tables = ardo::HarmonicTables::get();
    auto thirdAndFifth = [] (const std::vector<float>& y)
    {
        const double fundamental = testing_support::toneAmplitude (y.data(), n, 4.0, n);
        return std::array<double, 2> { testing_support::toneAmplitude (y.data(), n, 12.0, n) / fundamental,
                                       testing_support::toneAmplitude (y.data(), n, 20.0, n) / fundamental };
    };

    for (const int shape : { soft, warm, hard })
    {
        for (const double point : { 60.0, 60.5, 80.0, 80.5 })
        {
            const auto amplitude = static_cast<float> (0.01 * std::pow (6400.0, point / 95.0));
            std::vector<float> x (n), curve (n);
            for (int k = 0; k < n; ++k)
            {
                x[static_cast<size_t> (k)] = amplitude * std::sin (static_cast<float> (k % 512) * 6.2831855f * (1.0f / 512.0f));
                curve[static_cast<size_t> (k)] = ardo::shapeCurve (shape, x[static_cast<size_t> (k)]);
            }
            const auto own = thirdAndFifth (curve);
            ASSERT_GT (own[0], 0.01) << shape << " " << point; // the curve's own 3rd is strong here

            for (const float level : { 0.0f, 0.001f })
            {
                std::vector<float> y = curve;
                const float weight[5] { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
                const float levels[5] { 0.0f, level, 0.0f, 0.0f, 0.0f };
                for (int k = 0; k < n; ++k)
                    y[static_cast<size_t> (k)] += ardo::harmonics::correction (tables, shape, x[static_cast<size_t> (k)],
                                                                                amplitude, weight, levels);
                const auto got = thirdAndFifth (y);
                const bool onPoint = point < std::floor (point) + 0.25;
                if (level <= 0.0f)
                {
                    EXPECT_LT (toDb (got[0]), onPoint ? -110.0 : -70.0) << shape << " " << point;
                }
                else if (onPoint)
                {
                    EXPECT_NEAR (toDb (got[0]), -60.0, 0.01) << shape << " " << point;
                }
                EXPECT_NEAR (got[1], own[1], 1.0e-6) << shape << " " << point;
            }
        }
    }
}

TEST (HarmonicRewrite, TablePositionFollowsTheLogarithmClosely)
{
    // The table position comes from a logarithm of its own (the exponent and a short
    // series on the mantissa), which runs in SIMD lanes where the library's does not.
    // Against ln (h / 0.01) / ln 6400 * 95 worked out in double precision, over every
    // 61st float from 0.01 to 70 (every float: 4.9e-6 at most), it stays within 5e-6
    // of a point; the same formula with the library's single-precision logarithm is up
    // to 1.3e-5 off. The ends are limited exactly: 0 at 0.01, 94.999 from 64 on.
    using ardo::harmonics::tablePosition;
    auto exact = [] (float h)
    {
        const double p = std::log (static_cast<double> (h) / static_cast<double> (0.01f)) / std::log (6400.0) * 95.0;
        return juce::jlimit (0.0, 94.999, p);
    };
    auto bitsOf = [] (float v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        return bits;
    };
    double worst = 0.0;
    for (std::uint32_t bits = bitsOf (0.01f); bits <= bitsOf (70.0f); bits += 61)
    {
        float h;
        std::memcpy (&h, &bits, sizeof h);
        worst = std::max (worst, std::abs (tablePosition (h) - exact (h)));
    }
    EXPECT_LT (worst, 5.0e-6);
    EXPECT_GT (worst, 0.0); // it is an approximation, and the sweep sees its error

    EXPECT_EQ (tablePosition (0.01f), 0.0f);
    EXPECT_EQ (tablePosition (64.0f), 94.999f);
    EXPECT_EQ (tablePosition (1.0e30f), 94.999f);
    EXPECT_EQ (tablePosition (3.2e31f), 94.999f); // the largest driven input
    for (int j = 0; j < 95; ++j)
        EXPECT_NEAR (tablePosition (ardo::HarmonicTables::amplitude (j)), j, 1.0e-5) << j;

    // What that does to the output: the correction at the fast position against the
    // one at the exact position (rounded to single precision), every harmonic set by
    // hand at 0 dB (the largest terms: the correction is then up to five times the
    // fundamental) and at -20 dB, for amplitudes across the whole table and beyond both
    // ends. Relative to the curve's fundamental there, it differs by at most -102 dB
    // at 0 dB and -121 dB at -20 dB (asserted with 2 dB to spare). With the library's
    // logarithm in the same formula the differences are larger (-96 and -115 dB).
    const auto& tables = ardo::HarmonicTables::get();
    const float weight[5] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    for (const float level : { 1.0f, 0.1f })
    {
        const float levels[5] { level, level, level, level, level };
        double fastWorst = 0.0, libraryWorst = 0.0;
        for (int s = 0; s < 3; ++s)
        {
            for (int i = 0; i <= 20000; ++i)
            {
                const auto h = static_cast<float> (0.01 * std::pow (1.0e4, i / 20000.0)); // 0.01 .. 100
                const auto p = static_cast<float> (exact (h));
                const float library = juce::jlimit (0.0f, 94.999f, std::log (h / 0.01f) / 8.764053f * 95.0f);
                const auto q = static_cast<int> (p);
                const float u = tables.coefficient (s, q, 0) + tables.slope (s, q)[0] * (p - static_cast<float> (q));
                for (const float t : { 1.0f, 0.7f, -0.3f, -1.0f })
                {
                    const float x = t * h;
                    const double reference = ardo::harmonics::correctionAt (tables, s, x, h, p, weight, levels);
                    const double fast = ardo::harmonics::correction (tables, s, x, h, weight, levels);
                    const double viaLibrary = ardo::harmonics::correctionAt (tables, s, x, h, library, weight, levels);
                    fastWorst = std::max (fastWorst, std::abs (fast - reference) / std::abs (u));
                    libraryWorst = std::max (libraryWorst, std::abs (viaLibrary - reference) / std::abs (u));
                }
            }
        }
        EXPECT_LT (toDb (fastWorst), level < 1.0f ? -118.0 : -98.0) << level;
        EXPECT_LT (fastWorst, libraryWorst) << level;
    }
}
