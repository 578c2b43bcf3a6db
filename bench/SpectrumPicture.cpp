#include "bench/SpectrumPicture.h"

#include "family/gui/FamilyLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace bench
{
namespace
{
    const juce::Colour ink { 0xff202428 }, inkDim { 0xff5c6470 }, grid { 0xffd8dce2 }, gridMinor { 0xffeceef1 };

    /** The highest level among the bins that fall in [fromHz, toHz), at least one bin. */
    double peakIn (const std::vector<double>& levels, double binHz, double fromHz, double toHz)
    {
        const auto last = static_cast<int> (levels.size()) - 1;
        const int first = std::clamp (static_cast<int> (std::ceil (fromHz / binHz)), 0, last);
        const int end = std::clamp (static_cast<int> (std::ceil (toHz / binHz)), first + 1, last + 1);
        return *std::max_element (levels.begin() + first, levels.begin() + end);
    }
} // namespace

juce::Image drawSpectrumPicture (const SpectrumLayout& layout, const std::vector<SpectrumTrace>& traces)
{
    juce::Image image (juce::Image::RGB, layout.width, layout.height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);

    const auto nyquist = layout.sampleRate / 2.0;
    const auto plot = juce::Rectangle<int> (layout.width, layout.height)
                          .withTrimmedLeft (84)
                          .withTrimmedRight (36)
                          .withTrimmedTop (92)
                          .withTrimmedBottom (150)
                          .toFloat();
    const auto xOf = [&] (double hz) { return plot.getX() + static_cast<float> (hz / nyquist) * plot.getWidth(); };
    const auto yOf = [&] (double db)
    {
        const auto clamped = std::clamp (db, layout.bottomDb, layout.topDb);
        return plot.getY() + static_cast<float> ((layout.topDb - clamped) / (layout.topDb - layout.bottomDb)) * plot.getHeight();
    };

    // Title and subtitle.
    g.setColour (ink);
    g.setFont (familyFont (24.0f, false));
    g.drawText (layout.title, 24, 16, layout.width - 48, 32, juce::Justification::centredLeft);
    g.setColour (inkDim);
    g.setFont (familyFont (15.0f, false));
    g.drawText (layout.subtitle, 24, 50, layout.width - 48, 22, juce::Justification::centredLeft);

    // Grid: every kHz (labelled every 2 kHz) and every 10 dB (labelled every 20 dB).
    g.setColour (juce::Colour (0xfffbfbfc));
    g.fillRect (plot);
    g.setFont (familyFont (14.0f, false));
    for (int kHz = 0; kHz * 1000.0 <= nyquist; ++kHz)
    {
        const bool major = kHz % 2 == 0;
        const auto x = xOf (kHz * 1000.0);
        g.setColour (major ? grid : gridMinor);
        g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());
        if (major)
        {
            g.setColour (inkDim);
            g.drawText (juce::String (kHz), juce::Rectangle<float> (x - 30.0f, plot.getBottom() + 14.0f, 60.0f, 18.0f),
                        juce::Justification::centred);
        }
    }
    for (int db = juce::roundToInt (layout.topDb); db >= layout.bottomDb; db -= 10)
    {
        const bool major = db % 20 == 0;
        const auto y = yOf (db);
        g.setColour (major ? grid : gridMinor);
        g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());
        if (major)
        {
            g.setColour (inkDim);
            g.drawText (juce::String (db), juce::Rectangle<float> (plot.getX() - 60.0f, y - 9.0f, 52.0f, 18.0f),
                        juce::Justification::centredRight);
        }
    }
    g.setColour (ink);
    g.drawText ("Frequency (kHz)", juce::Rectangle<float> (plot.getX(), plot.getBottom() + 34.0f, plot.getWidth(), 20.0f),
                juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState saved (g);
        const auto centre = juce::Point<float> (22.0f, plot.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (layout.levelName, juce::Rectangle<float> (300.0f, 20.0f).withCentre (centre),
                    juce::Justification::centred);
    }

    // The traces, one pixel column at a time.
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plot.toNearestInt());
        const int columns = juce::roundToInt (plot.getWidth());
        for (const auto& trace : traces)
        {
            if (trace.levelsDb.size() < 2)
                continue;
            const double binHz = nyquist / static_cast<double> (trace.levelsDb.size() - 1);
            juce::Path path;
            for (int column = 0; column < columns; ++column)
            {
                const double from = nyquist * column / columns, to = nyquist * (column + 1) / columns;
                const juce::Point<float> point { plot.getX() + static_cast<float> (column) + 0.5f,
                                                 yOf (peakIn (trace.levelsDb, binHz, from, to)) };
                if (column == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
            g.setColour (trace.colour);
            g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }
    g.setColour (inkDim);
    g.drawRect (plot, 1.0f);

    // The tone's harmonics: small marks under the frequency axis.
    const auto marker = [&] (juce::Point<float> tip)
    {
        juce::Path triangle;
        triangle.addTriangle (tip, tip.translated (-5.0f, 9.0f), tip.translated (5.0f, 9.0f));
        g.fillPath (triangle);
    };
    g.setColour (ink);
    if (layout.toneHz > 0.0)
        for (double hz = layout.toneHz; hz < nyquist; hz += layout.toneHz)
            marker ({ xOf (hz), plot.getBottom() + 2.0f });

    // Legend: one cell per trace and one for the harmonic marks, two to a row.
    const int cellWidth = static_cast<int> (plot.getWidth() / 2.0f);
    const auto cell = [&] (int index)
    {
        return juce::Rectangle<int> (static_cast<int> (plot.getX()) + (index % 2) * cellWidth,
                                     static_cast<int> (plot.getBottom()) + 66 + (index / 2) * 26, cellWidth, 22);
    };
    g.setFont (familyFont (15.0f, false));
    int index = 0;
    for (const auto& trace : traces)
    {
        auto area = cell (index++);
        const auto swatch = area.removeFromLeft (34).toFloat().withSizeKeepingCentre (26.0f, 4.0f);
        g.setColour (trace.colour);
        g.fillRect (swatch);
        g.setColour (ink);
        g.drawText (trace.label, area.withTrimmedLeft (6), juce::Justification::centredLeft);
    }
    if (layout.toneHz > 0.0)
    {
        auto area = cell (index);
        g.setColour (ink);
        marker ({ static_cast<float> (area.getX()) + 17.0f, static_cast<float> (area.getCentreY()) - 5.0f });
        g.drawText ("harmonics of the tone (any other line is aliasing)", area.withTrimmedLeft (40),
                    juce::Justification::centredLeft);
    }
    return image;
}
} // namespace bench
