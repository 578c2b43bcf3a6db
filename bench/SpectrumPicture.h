#pragma once

// Draws overlaid FFT spectra into an image with JUCE graphics (no window, no display).

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace bench
{
/** One line of the picture: levels in dB per FFT bin, bins 0..size/2 spanning
    0 Hz to half the sample rate. */
struct SpectrumTrace
{
    juce::String label;
    juce::Colour colour;
    std::vector<double> levelsDb;
};

/** What the picture shows around the traces. */
struct SpectrumLayout
{
    juce::String title, subtitle, levelName = "Level (dB)";
    double sampleRate = 48000.0;
    double toneHz = 0.0;   // its multiples below half the rate are marked on the top edge
    double topDb = 0.0, bottomDb = -160.0; // whole tens
    int width = 1280, height = 760;
};

/** The traces drawn in order (the last on top) over a dB/frequency grid, with a
    legend. Each pixel column shows the highest bin under it, so narrow alias lines
    stay visible however many bins share a column. Allocates. */
juce::Image drawSpectrumPicture (const SpectrumLayout& layout, const std::vector<SpectrumTrace>& traces);
} // namespace bench
