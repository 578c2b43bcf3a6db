#include "bench/HarmonicAccuracy.h"

#include "engine/EngineTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace
{
constexpr const char* shapeNames[3] { "Soft", "Warm", "Hard" };
constexpr float askedDb = -20.0f;

/** One fade: a curve with one harmonic set by hand. */
struct FadeCase
{
    int shape, order;
    float levelDb;
    bool live;
};

/** Harmonics 2..6 (index 2..6) of a steady note relative to its fundamental. */
std::array<double, 7> steadyRatios (int shape, double note, double amplitude, int order, float drive = 0.0f)
{
    return engine_test::steadyLevels (shape, note, amplitude, order, askedDb, drive).ratio;
}

double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

void printLevelTable()
{
    const double amplitudes[] { 0.02, 0.1, 0.3, 0.7, 1.0, 1.5, 2.0, 5.0, 20.0 };
    const double notes[] { 100.0, 1000.0, 5000.0 };

    std::printf ("\nHarmonic set by hand at %.0f dB: level error (dB) at amplitude a of a steady sine, drive 0,\n"
                 "oversampled; 'moved' is the largest change of an order left to the curve (dB re the fundamental)\n",
                 static_cast<double> (askedDb));
    for (int shape = 0; shape < 3; ++shape)
    {
        for (const double note : notes)
        {
            std::printf ("\n%s, %.0f Hz\n| a | h2 | h3 | h4 | h5 | h6 | moved |\n|---|---|---|---|---|---|---|\n",
                         shapeNames[shape], note);
            for (const double amplitude : amplitudes)
            {
                const auto curve = steadyRatios (shape, note, amplitude, 0);
                std::printf ("| %g |", amplitude);
                double moved = 0.0;
                for (int order = 2; order <= 6; ++order)
                {
                    if (order * note >= 20000.0)
                    {
                        std::printf (" |");
                        continue;
                    }
                    const auto got = steadyRatios (shape, note, amplitude, order);
                    std::printf (" %+.2f |", toDb (got[static_cast<size_t> (order)]) - askedDb);
                    for (int other = 2; other <= 6 && other * note < 20000.0; ++other)
                        if (other != order)
                            moved = std::max (moved, std::abs (got[static_cast<size_t> (other)] - curve[static_cast<size_t> (other)]));
                }
                std::printf (" %.0f |\n", toDb (moved));
            }
        }
    }
}

void printLevelSweep()
{
    // The 2nd harmonic of Soft at -20 dB across 30 input levels from 0.2 to 2.0 (even steps),
    // at drive 0 and at the default drive.
    std::printf ("\nSoft, h2 asked at %.0f dB, 30 input levels from 0.2 to 2.0:\n| note | drive | misses by > 1 dB | worst error (dB) |\n"
                 "|---|---|---|---|\n",
                 static_cast<double> (askedDb));
    for (const float drive : { 0.0f, 30.0f })
    {
        for (const double note : { 100.0, 1000.0 })
        {
            int misses = 0;
            double worst = 0.0;
            for (int k = 0; k < 30; ++k)
            {
                const double amplitude = 0.2 + 1.8 * k / 29.0;
                const double error = toDb (steadyRatios (0, note, amplitude, 2, drive)[2]) - askedDb;
                misses += std::abs (error) > 1.0 ? 1 : 0;
                if (std::abs (error) > std::abs (worst))
                    worst = error;
            }
            std::printf ("| %.0f Hz | %.0f %% | %d | %+.1f |\n", note, static_cast<double> (drive), misses, worst);
        }
    }
}

void printFades()
{
    // A 200 Hz note fading from 2.0 to 0.2 over two seconds. The added signal (with the harmonic
    // by hand less without) should move from one sample to the next no faster than a smooth
    // harmonic of its size: 2 pi n f / fs times its largest magnitude. Shown: the steepest step
    // over that rate, and the number of samples where the step exceeds three times it.
    std::printf ("\nFade of a 200 Hz note from 2.0 to 0.2 over 2 s: steepest step of what the rewrite adds,\n"
                 "over 2 pi n f / fs times its largest magnitude (a smooth harmonic: 1; doubled by the\n"
                 "envelope's kink at the peaks), and the steps larger than 3 times that\n"
                 "| shape | harmonic | level | mode | steepest / smooth | steps > 3x |\n|---|---|---|---|---|---|\n");
    const FadeCase cases[] { { 0, 2, -10.0f, false }, { 0, 2, -10.0f, true }, { 2, 5, -20.0f, false },
                            { 2, 5, -10.0f, false }, { 2, 5, -20.0f, true }, { 1, 2, -20.0f, false } };
    for (const auto& c : cases)
    {
        const auto fade = engine_test::fadeOfHarmonicByHand (c.shape, c.order, c.levelDb, c.live);
        const auto big = std::count_if (fade.steps.begin(), fade.steps.end(),
                                        [&fade] (double s) { return s > 3.0 * fade.smoothStep; });
        std::printf ("| %s | %d | %.0f dB | %s | %.3f | %ld |\n", shapeNames[c.shape], c.order, static_cast<double> (c.levelDb),
                     c.live ? "live" : "oversampled", fade.steepest() / fade.smoothStep, static_cast<long> (big));
    }
}
} // namespace

void printHarmonicAccuracy()
{
    printLevelTable();
    printLevelSweep();
    printFades();
}
