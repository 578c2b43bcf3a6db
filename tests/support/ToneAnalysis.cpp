#include "support/ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace testing_support
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Four-term Blackman-Harris window, sidelobes below -92 dB, main lobe +-4 bins. */
    double blackmanHarris (int i, int n)
    {
        const double x = 2.0 * pi * i / n;
        return 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
    }

    void fft (std::vector<std::complex<double>>& a)
    {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const double angle = -2.0 * pi / static_cast<double> (len);
            for (size_t i = 0; i < n; i += len)
            {
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const std::complex<double> w = std::polar (1.0, angle * static_cast<double> (k));
                    const auto u = a[i + k];
                    const auto v = a[i + k + len / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
            }
        }
    }
} // namespace

double toneAmplitude (const float* samples, int n, double freq, double sampleRate)
{
    std::complex<double> sum {};
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = blackmanHarris (i, n);
        windowSum += w;
        sum += w * static_cast<double> (samples[i]) * std::polar (1.0, -2.0 * pi * freq * i / sampleRate);
    }
    return 2.0 * std::abs (sum) / windowSum;
}

double rms (const float* samples, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

std::vector<double> binPowers (const float* samples, int size)
{
    std::vector<std::complex<double>> a (static_cast<size_t> (size));
    for (int i = 0; i < size; ++i)
        a[static_cast<size_t> (i)] = blackmanHarris (i, size) * static_cast<double> (samples[i]);
    fft (a);
    std::vector<double> power (static_cast<size_t> (size / 2 + 1));
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (a[k]);
    return power;
}

std::vector<double> binLevelsDb (const float* samples, int size)
{
    // A sine of amplitude a on a bin gives a magnitude of a / 2 times the window's sum there.
    double windowSum = 0.0;
    for (int i = 0; i < size; ++i)
        windowSum += blackmanHarris (i, size);
    const double fullScale = 0.5 * windowSum * 0.5 * windowSum;
    auto levels = binPowers (samples, size);
    for (auto& level : levels)
        level = 10.0 * std::log10 (std::max (level / fullScale, 1.0e-300));
    return levels;
}

double signalToAliasingDb (const float* samples, int size, double f0, double sampleRate, double topFrequency)
{
    const auto power = binPowers (samples, size);
    const double binWidth = sampleRate / size;
    constexpr int halfLobe = 5; // the window's main lobe is +-4 bins; one more for safety
    const int bins = topFrequency > 0.0 ? std::min (static_cast<int> (power.size()), static_cast<int> (topFrequency / binWidth) + 1)
                                        : static_cast<int> (power.size());

    std::vector<bool> harmonic (power.size(), false);
    for (int k = 1; k * f0 < sampleRate / 2.0; ++k)
    {
        const int centre = static_cast<int> (std::lround (k * f0 / binWidth));
        for (int b = std::max (0, centre - halfLobe); b <= std::min (bins - 1, centre + halfLobe); ++b)
            harmonic[static_cast<size_t> (b)] = true;
    }

    double signal = 0.0, aliasing = 0.0;
    for (int b = halfLobe + 1; b < bins; ++b)
        (harmonic[static_cast<size_t> (b)] ? signal : aliasing) += power[static_cast<size_t> (b)];
    return 10.0 * std::log10 (signal / std::max (aliasing, 1.0e-300));
}

double toDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-300));
}
} // namespace testing_support
