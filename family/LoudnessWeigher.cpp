#include "family/LoudnessWeigher.h"

#include "family/ProcessorFeatures.h"
#include "family/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    #define VA_WEIGHER_FOUR_LANES 1
#else
    #define VA_WEIGHER_FOUR_LANES 0
#endif

namespace family
{
void LoudnessWeigher::computeCoefficients (double newRate) noexcept
{
    // Head shelf: f0 about 1.68 kHz, gain about 4 dB, Q about 0.707.
    {
        const double w = 10568.157151291465 / newRate;
        const double s = std::sin (w), c = std::cos (w);
        const double a = 1.258914095721333;
        const double aPlus = 2.258914095721333, aMinus = 0.25891409572133295;
        const double d = s / 1.41435048 * 2.2440268231207336;
        const double e = aPlus - aMinus * c;
        const double a0 = e + d;
        shelf.b0 = a * (aPlus + aMinus * c + d) / a0;
        shelf.b1 = -2.517828191442666 * (aPlus * c + aMinus) / a0;
        shelf.b2 = a * (aPlus + aMinus * c - d) / a0;
        shelf.a1 = 2.0 * (aMinus - aPlus * c) / a0;
        shelf.a2 = (e - d) / a0;
    }

    // High-pass: f0 about 38.1 Hz, Q about 0.5.
    {
        const double w = 239.61222478638788 / newRate;
        const double s = std::sin (w), c = std::cos (w);
        const double alpha = s / 1.00065408;
        const double a0 = 1.0 + alpha;
        highPass.b0 = 0.5 * (1.0 + c) / a0;
        highPass.b1 = -(1.0 + c) / a0;
        highPass.b2 = highPass.b0;
        highPass.a1 = -2.0 * c / a0;
        highPass.a2 = (1.0 - alpha) / a0;
    }
}

void LoudnessWeigher::followRate (double hostRate) noexcept
{
    // A NaN on either side also counts as a change.
    if (! juce::exactlyEqual (hostRate, rate))
    {
        rate = hostRate;
        computeCoefficients (hostRate);
    }
}

double LoudnessWeigher::power (const juce::AudioBuffer<float>& buffer, double hostRate) noexcept
{
    followRate (hostRate);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (numChannels < 1 || numSamples < 1)
        return 0.0;

    // The sum runs over channel 0 and then channel 1, sample by sample. The two
    // channels' filters are independent, so most of both run side by side in one
    // vector; the squares of channel 1 wait on the stack until channel 0 is summed.
    double sum = 0.0;
    const float* x0 = buffer.getReadPointer (0);
    if (numChannels == 1)
    {
        runAlone (x0, numSamples, 0, sum);
        clearStateIfBroken (sum);
        return sum / (double) numSamples;
    }

    const float* x1 = buffer.getReadPointer (1);
    const int paired = std::min (numSamples, maxPaired);
    const int lead = numSamples - paired; // channel 0 alone first when the block is long
    double squares1[maxPaired];

    runAlone (x0, lead, 0, sum);
    runPaired (x0 + lead, x1, paired, sum, squares1);
    for (int i = 0; i < paired; ++i)
        sum += squares1[i];
    runAlone (x1 + paired, numSamples - paired, 1, sum);
    clearStateIfBroken (sum);

    return sum / (double) (2 * numSamples);
}

void LoudnessWeigher::powerTogether (LoudnessWeigher& a, const juce::AudioBuffer<float>& x, LoudnessWeigher& b,
                                     const juce::AudioBuffer<float>& y, double hostRate, double& powerA,
                                     double& powerB, bool fourLanes) noexcept
{
    jassert (&a != &b);
    const int numSamples = x.getNumSamples();
    const int numChannels = std::min (x.getNumChannels(), 2);
    if (numSamples < 1 || numChannels < 1 || y.getNumSamples() != numSamples
        || std::min (y.getNumChannels(), 2) != numChannels)
    {
        powerA = a.power (x, hostRate);
        powerB = b.power (y, hostRate);
        return;
    }

    // Each weigher's steps, sums and clearing are exactly those of power(); only the
    // two weighers' steps alternate.
    a.followRate (hostRate);
    b.followRate (hostRate);
    double sumA = 0.0, sumB = 0.0;
    const float* xa0 = x.getReadPointer (0);
    const float* xb0 = y.getReadPointer (0);
    if (numChannels == 1)
    {
        runAloneTogether (a, xa0, b, xb0, numSamples, 0, sumA, sumB);
        a.clearStateIfBroken (sumA);
        b.clearStateIfBroken (sumB);
        powerA = sumA / (double) numSamples;
        powerB = sumB / (double) numSamples;
        return;
    }

    const float* xa1 = x.getReadPointer (1);
    const float* xb1 = y.getReadPointer (1);
    const int paired = std::min (numSamples, maxPaired);
    const int lead = numSamples - paired;
    double squaresA1[maxPaired], squaresB1[maxPaired];

    runAloneTogether (a, xa0, b, xb0, lead, 0, sumA, sumB);
    runPairedTogether (a, xa0 + lead, xa1, b, xb0 + lead, xb1, paired, sumA, sumB, squaresA1, squaresB1,
                       fourLanes && fourLanesAvailable());
    for (int i = 0; i < paired; ++i)
    {
        sumA += squaresA1[i];
        sumB += squaresB1[i];
    }
    runAloneTogether (a, xa1 + paired, b, xb1 + paired, numSamples - paired, 1, sumA, sumB);
    a.clearStateIfBroken (sumA);
    b.clearStateIfBroken (sumB);
    powerA = sumA / (double) (2 * numSamples);
    powerB = sumB / (double) (2 * numSamples);
}

void LoudnessWeigher::clearStateIfBroken (double sum) noexcept
{
    // Every filtered sample went into the sum; once one was not finite, the memory
    // that made it may hold an infinity or NaN, which would never leave the filters.
    if (! std::isfinite (sum))
        clearState();
}

void LoudnessWeigher::runAlone (const float* x, int n, int channel, double& sum) noexcept
{
    auto& shelfState = shelf.state[(size_t) channel];
    auto& highPassState = highPass.state[(size_t) channel];
    for (int i = 0; i < n; ++i)
    {
        const double y = highPass.process (shelf.process ((double) x[i], shelfState), highPassState);
        sum += y * y;
    }
}

void LoudnessWeigher::runAloneTogether (LoudnessWeigher& a, const float* xa, LoudnessWeigher& b, const float* xb,
                                        int n, int channel, double& sumA, double& sumB) noexcept
{
    // Every running value in a local, so that the compiler keeps it in a register.
    auto shelfA = a.shelf.state[(size_t) channel], highPassA = a.highPass.state[(size_t) channel];
    auto shelfB = b.shelf.state[(size_t) channel], highPassB = b.highPass.state[(size_t) channel];
    double totalA = sumA, totalB = sumB;
    for (int i = 0; i < n; ++i)
    {
        const double ya = a.highPass.process (a.shelf.process ((double) xa[i], shelfA), highPassA);
        const double yb = b.highPass.process (b.shelf.process ((double) xb[i], shelfB), highPassB);
        totalA += ya * ya;
        totalB += yb * yb;
    }
    sumA = totalA;
    sumB = totalB;
    a.shelf.state[(size_t) channel] = shelfA;
    a.highPass.state[(size_t) channel] = highPassA;
    b.shelf.state[(size_t) channel] = shelfB;
    b.highPass.state[(size_t) channel] = highPassB;
}

#if VA_WEIGHER_FOUR_LANES
namespace
{
/** Four doubles, one AVX2 register: lanes 0 and 1 are channels 0 and 1 of one weigher,
    lanes 2 and 3 those of the other. Only ever touched inside the AVX2 function below
    (and as plain memory), so that no code built for the baseline passes it around. */
using Double4 = double __attribute__ ((vector_size (32)));

/** One section of both weighers, lane by lane, as plain memory for the AVX2 function. */
struct Coefficients4
{
    alignas (32) double b0[4], b1[4], b2[4], a1[4], a2[4], s1[4], s2[4];

    Coefficients4 (const LoudnessWeigher::Biquad& p, const LoudnessWeigher::Biquad& q) noexcept
    {
        const LoudnessWeigher::Biquad* const owner[4] = { &p, &p, &q, &q };
        for (int l = 0; l < 4; ++l)
        {
            const auto& w = *owner[l];
            const auto& state = w.state[(size_t) (l & 1)];
            b0[l] = w.b0;
            b1[l] = w.b1;
            b2[l] = w.b2;
            a1[l] = w.a1;
            a2[l] = w.a2;
            s1[l] = state.s1;
            s2[l] = state.s2;
        }
    }

    void storeState (LoudnessWeigher::Biquad& p, LoudnessWeigher::Biquad& q) const noexcept
    {
        p.state[0] = { s1[0], s2[0] };
        p.state[1] = { s1[1], s2[1] };
        q.state[0] = { s1[2], s2[2] };
        q.state[1] = { s1[3], s2[3] };
    }
};

__attribute__ ((target ("avx2"), always_inline)) inline Double4 load (const double* p) noexcept
{
    Double4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

/** The paired runs of two weighers in the four lanes of one vector; each lane does
    exactly what Biquad::process and the squares do, with no multiply and add fused
    (AVX2 alone brings no FMA). */
__attribute__ ((target ("avx2"))) void runFourLanes (Coefficients4& shelf, Coefficients4& highPass, const float* xa0,
                                                   const float* xa1, const float* xb0, const float* xb1, int n,
                                                   double& sumA, double& sumB, double* squaresA1,
                                                   double* squaresB1) noexcept
{
    const Double4 sb0 = load (shelf.b0), sb1 = load (shelf.b1), sb2 = load (shelf.b2), sa1 = load (shelf.a1),
                  sa2 = load (shelf.a2);
    const Double4 hb0 = load (highPass.b0), hb1 = load (highPass.b1), hb2 = load (highPass.b2),
                  ha1 = load (highPass.a1), ha2 = load (highPass.a2);
    Double4 ss1 = load (shelf.s1), ss2 = load (shelf.s2), hs1 = load (highPass.s1), hs2 = load (highPass.s2);

    double totalA = sumA, totalB = sumB;
    for (int i = 0; i < n; ++i)
    {
        const Double4 x { (double) xa0[i], (double) xa1[i], (double) xb0[i], (double) xb1[i] };
        const Double4 u = sb0 * x + ss1;
        ss1 = sb1 * x - sa1 * u + ss2;
        ss2 = sb2 * x - sa2 * u;
        const Double4 y = hb0 * u + hs1;
        hs1 = hb1 * u - ha1 * y + hs2;
        hs2 = hb2 * u - ha2 * y;
        const Double4 square = y * y;
        totalA += square[0];
        totalB += square[2];
        squaresA1[i] = square[1];
        squaresB1[i] = square[3];
    }
    sumA = totalA;
    sumB = totalB;
    std::memcpy (shelf.s1, &ss1, sizeof ss1);
    std::memcpy (shelf.s2, &ss2, sizeof ss2);
    std::memcpy (highPass.s1, &hs1, sizeof hs1);
    std::memcpy (highPass.s2, &hs2, sizeof hs2);
}
} // namespace
#endif

bool LoudnessWeigher::fourLanesAvailable() noexcept
{
    return VA_WEIGHER_FOUR_LANES && processorHasAvx2();
}

struct LoudnessWeigher::PairedSections
{
    // Lane 0 is channel 0, lane 1 channel 1; each lane does what Biquad::process does.
    struct Section
    {
        Double2 b0, b1, b2, a1, a2, s1, s2;

        explicit Section (const Biquad& q) noexcept
            : b0 (splatDouble2 (q.b0)), b1 (splatDouble2 (q.b1)), b2 (splatDouble2 (q.b2)),
              a1 (splatDouble2 (q.a1)), a2 (splatDouble2 (q.a2)),
              s1 (Double2 { q.state[0].s1, q.state[1].s1 }), s2 (Double2 { q.state[0].s2, q.state[1].s2 })
        {
        }

        Double2 process (Double2 x) noexcept
        {
            const Double2 y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        void storeState (Biquad& q) const noexcept
        {
            q.state[0] = { s1[0], s2[0] };
            q.state[1] = { s1[1], s2[1] };
        }
    };

    Section shelf, highPass;

    explicit PairedSections (const LoudnessWeigher& w) noexcept : shelf (w.shelf), highPass (w.highPass) {}

    /** The weighted samples of both channels. */
    Double2 process (float x0, float x1) noexcept
    {
        return highPass.process (shelf.process (Double2 { (double) x0, (double) x1 }));
    }

    void storeState (LoudnessWeigher& w) const noexcept
    {
        shelf.storeState (w.shelf);
        highPass.storeState (w.highPass);
    }
};

void LoudnessWeigher::runPaired (const float* x0, const float* x1, int n, double& sum, double* squares1) noexcept
{
    PairedSections sections (*this);
    double total = sum; // in a register: squares1 could alias sum as far as the compiler knows
    for (int i = 0; i < n; ++i)
    {
        const Double2 y = sections.process (x0[i], x1[i]);
        const Double2 square = y * y;
        total += square[0];
        squares1[i] = square[1];
    }
    sum = total;
    sections.storeState (*this);
}

void LoudnessWeigher::runPairedTogether (LoudnessWeigher& a, const float* xa0, const float* xa1, LoudnessWeigher& b,
                                         const float* xb0, const float* xb1, int n, double& sumA, double& sumB,
                                         double* squaresA1, double* squaresB1, bool fourLanes) noexcept
{
#if VA_WEIGHER_FOUR_LANES
    if (fourLanes)
    {
        Coefficients4 shelf4 (a.shelf, b.shelf), highPass4 (a.highPass, b.highPass);
        runFourLanes (shelf4, highPass4, xa0, xa1, xb0, xb1, n, sumA, sumB, squaresA1, squaresB1);
        shelf4.storeState (a.shelf, b.shelf);
        highPass4.storeState (a.highPass, b.highPass);
        return;
    }
#else
    juce::ignoreUnused (fourLanes);
#endif

    PairedSections sectionsA (a), sectionsB (b);
    double totalA = sumA, totalB = sumB;
    for (int i = 0; i < n; ++i)
    {
        const Double2 ya = sectionsA.process (xa0[i], xa1[i]);
        const Double2 yb = sectionsB.process (xb0[i], xb1[i]);
        const Double2 squareA = ya * ya, squareB = yb * yb;
        totalA += squareA[0];
        totalB += squareB[0];
        squaresA1[i] = squareA[1];
        squaresB1[i] = squareB[1];
    }
    sumA = totalA;
    sumB = totalB;
    sectionsA.storeState (a);
    sectionsB.storeState (b);
}

void LoudnessWeigher::clearState() noexcept
{
    shelf.state = {};
    highPass.state = {};
}
} // namespace family
