#pragma once

#include <vector>

namespace testing_support
{
/** Tone measurements for DSP tests and the benchmark (windowed DFT and FFT).
    They allocate. */

/** Amplitude of the component at freq (Hz), from a Blackman-Harris windowed
    single-bin DFT over n samples: exact for a steady sine on a bin, and its
    sidelobes (below -92 dB) keep other components out. */
double toneAmplitude (const float* samples, int n, double freq, double sampleRate);

/** Root mean square of n samples. */
double rms (const float* samples, int n);

/** Power per FFT bin (magnitude squared, bins 0..size/2) of the first
    `size` samples (a power of two) under a Blackman-Harris window. */
std::vector<double> binPowers (const float* samples, int size);

/** binPowers as levels in dB re full scale: a sine of amplitude 1 centred on a
    bin reads 0 dB there (empty bins read about -3000 dB). */
std::vector<double> binLevelsDb (const float* samples, int size);

/** Signal-to-aliasing ratio in dB of a steady tone at f0: power in the bins
    around the tone's harmonics (k * f0 below Nyquist, within the window's main
    lobe) against the power in every other bin (DC excluded), counting only bins
    up to topFrequency (Nyquist when 0). `size` samples, a power of two. */
double signalToAliasingDb (const float* samples, int size, double f0, double sampleRate, double topFrequency = 0.0);

/** Level in dB of a ratio of amplitudes. */
double toDb (double ratio);
} // namespace testing_support
