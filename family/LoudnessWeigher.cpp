#include "family/LoudnessWeigher.h"

#include "family/VectorLanes.h"

#include <algorithm>
#include <cmath>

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

double LoudnessWeigher::power (const juce::AudioBuffer<float>& buffer, double hostRate) noexcept
{
    // A NaN on either side also counts as a change.
    if (! juce::exactlyEqual (hostRate, rate))
    {
        rate = hostRate;
        computeCoefficients (hostRate);
    }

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

void LoudnessWeigher::runPaired (const float* x0, const float* x1, int n, double& sum, double* squares1) noexcept
{
    // Lane 0 is channel 0, lane 1 channel 1; each lane does what Biquad::process does.
    struct Section
    {
        Double2 b0, b1, b2, a1, a2, s1, s2;

        Section (const Biquad& q) noexcept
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

    Section first (shelf), second (highPass);
    double total = sum; // in a register: squares1 could alias sum as far as the compiler knows
    for (int i = 0; i < n; ++i)
    {
        const Double2 y = second.process (first.process (Double2 { (double) x0[i], (double) x1[i] }));
        const Double2 square = y * y;
        total += square[0];
        squares1[i] = square[1];
    }
    sum = total;
    first.storeState (shelf);
    second.storeState (highPass);
}

void LoudnessWeigher::clearState() noexcept
{
    shelf.state = {};
    highPass.state = {};
}
} // namespace family
