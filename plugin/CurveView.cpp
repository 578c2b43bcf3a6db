// ArdoAudioProcessorEditor::CurveView: the transfer curve and the harmonic bars.

#include "plugin/PluginEditor.h"

#include "engine/Curves.h"

#include <cmath>

using CurveView = ArdoAudioProcessorEditor::CurveView;

namespace
{
constexpr int rowCount = 5;
constexpr float rowsTop = 32.0f;
constexpr float barHeight = 8.0f;

/** Levels the bars show, dB below the fundamental: -60 is an empty bar, 0 a full one. */
constexpr float floorDb = -60.0f;
/** Pointer positions that map below this snap to the floor. */
constexpr float snapBelowDb = -57.0f;
/** Value texts below this show "--". */
constexpr float quietDb = -59.0f;
/** What the analysis reports for a harmonic it does not find at all. */
constexpr float analysisFloorDb = -90.0f;

/** Curve points across the plot, and samples of the analysed sine period. */
constexpr int curvePoints = 161;
constexpr int analysisSamples = 256;
/** The analysis drives the curve with a sine of this amplitude times the drive gain. */
constexpr float analysisLevel = 0.7f;

/** Inputs within this of the input peak still count as reached (one curve step and a half). */
constexpr float brightMargin = 0.0125f;

/** The plotted curve: the shape at the drive gain, normalised so that a full-scale
    input comes out at 1, and limited to the plot. */
struct Transfer
{
    Transfer (int curveShape, float driveDb)
        : shape (curveShape),
          gain (juce::Decibels::decibelsToGain (driveDb)),
          normaliser (juce::jmax (ardo::shapeCurve (curveShape, gain), 0.001f))
    {
    }

    float operator() (float x) const
    {
        const float v = juce::jlimit (-1.2f, 1.2f, ardo::shapeCurve (shape, gain * x) / normaliser);
        return juce::jlimit (-1.0f, 1.0f, v);
    }

    int shape;
    float gain, normaliser;
};

/** Curve input x and output v (both -1..1) in the plot of this side. */
juce::Point<float> plotPoint (float side, float x, float v)
{
    return { (0.5f * x + 0.5f) * side, side - side * (0.5f + 0.5f * v) };
}

/** A level as the filled part of its bar, 0..1. */
float barFraction (float db)
{
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
}

/** Towards zero to whole pixels, as the text boxes are placed. */
float whole (float v)
{
    return (float) (int) v;
}

juce::RangedAudioParameter* harmonicParameter (ArdoAudioProcessor* processor, int index, bool bySwitch)
{
    if (processor == nullptr)
        return nullptr;
    return processor->apvts.getParameter ("h" + juce::String (index + 2) + (bySwitch ? "on" : ""));
}

void beginGesture (juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void endGesture (juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}
} // namespace

//==============================================================================
CurveView::CurveView() = default;
CurveView::~CurveView() = default;

CurveView::Geometry CurveView::geometry() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    Geometry g;
    g.side = juce::jmin (w * 0.5f, h);
    g.panelX = g.side + 34.0f;
    g.rowHeight = (h - 40.0f) / (float) rowCount;
    g.barX = g.side + 64.0f;
    g.trackLength = w - g.side - 114.0f;
    return g;
}

int CurveView::rowAt (juce::Point<float> position) const
{
    const auto g = geometry();
    if (g.rowHeight <= 0.0f || position.x < g.side + 60.0f || position.x > (float) getWidth() - 2.0f
        || position.y < rowsTop)
        return -1;

    const int row = (int) ((position.y - rowsTop) / g.rowHeight);
    return row < rowCount ? row : -1;
}

//==============================================================================
CurveView::Trace CurveView::trace() const
{
    const Transfer transfer (shape, driveDb);
    const float side = geometry().side;
    const bool audio = inputLevel > 0.001f;

    Trace t;
    bool brightStarted = false;
    for (int i = 0; i < curvePoints; ++i)
    {
        const float x = -1.0f + 2.0f * (float) i / (float) (curvePoints - 1);
        const auto point = plotPoint (side, x, transfer (x));
        if (i == 0)
            t.curve.startNewSubPath (point);
        else
            t.curve.lineTo (point);

        if (audio && std::abs (x) <= inputLevel + brightMargin)
        {
            if (! brightStarted)
                t.bright.startNewSubPath (point);
            else
                t.bright.lineTo (point);
            brightStarted = true;
        }
    }
    return t;
}

std::array<float, 5> CurveView::curveLevels (int curveShape, float driveDb)
{
    const float amplitude = analysisLevel * juce::Decibels::decibelsToGain (driveDb);
    std::array<float, analysisSamples> y {};
    for (int k = 0; k < analysisSamples; ++k)
        y[(size_t) k] = ardo::shapeCurve (
            curveShape, amplitude * std::sin (juce::MathConstants<float>::twoPi * (float) k / (float) analysisSamples));

    std::array<double, 7> magnitude {};
    for (int h = 1; h <= 6; ++h)
    {
        double re = 0.0, im = 0.0;
        for (int k = 0; k < analysisSamples; ++k)
        {
            const double phase = juce::MathConstants<double>::twoPi * h * k / analysisSamples;
            re += y[(size_t) k] * std::cos (phase);
            im += y[(size_t) k] * std::sin (phase);
        }
        magnitude[(size_t) h] = 2.0 * std::sqrt (re * re + im * im) / analysisSamples;
    }

    const double fundamental = std::max (magnitude[1], 1e-9);
    std::array<float, 5> levels {};
    for (int h = 2; h <= 6; ++h)
    {
        const double ratio = magnitude[(size_t) h] / fundamental;
        levels[(size_t) h - 2] =
            ratio <= 0.0 ? analysisFloorDb : (float) std::max ((double) analysisFloorDb, 20.0 * std::log10 (ratio));
    }
    return levels;
}

juce::String CurveView::levelText (float shownDb)
{
    if (shownDb < quietDb)
        return "--";
    return juce::String (juce::roundToInt (shownDb)) + " dB";
}

//==============================================================================
void CurveView::paint (juce::Graphics& g)
{
    const auto& palette = look != nullptr ? look->palette : family::paletteOf (*this);
    const auto geo = geometry();
    const float side = geo.side;
    const bool lit = highlight == 1 || highlight == 3;
    const float mix = mixProportion < 0.0f ? 0.0f : juce::jmin (1.0f, mixProportion);

    g.setColour (palette.track.withAlpha ((juce::uint8) 0x29));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, side, side }, 8.0f);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x2e));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (0.0f, side - 1.0f), juce::jmax (0.0f, side - 1.0f) }, 8.0f, 1.0f);

    g.setColour (palette.track);
    g.drawLine (0.0f, side * 0.5f, side, side * 0.5f, 1.0f);
    g.drawLine (side * 0.5f, 0.0f, side * 0.5f, side, 1.0f);

    // The sound left alone; it stands out while the mix knob is under the pointer.
    if (highlight == 3)
        g.setColour (palette.text.withAlpha ((juce::uint8) 0xcc));
    else
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (0.0f, side, side, 0.0f, highlight == 3 ? 2.5f : 1.0f);

    const auto t = trace();
    if (lit)
    {
        g.setColour (palette.accent.withAlpha (highlight == 1 ? 0.24f : 0.08f + 0.2f * mix));
        g.strokePath (t.curve, { 11.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }

    const float curveAlpha = highlight == 1 ? 0.6f : highlight == 3 ? 0.2f + 0.4f * mix : 0.45f;
    g.setColour (palette.accent.withAlpha (curveAlpha));
    g.strokePath (t.curve, { lit ? 2.5f : 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });

    if (! t.bright.isEmpty())
    {
        g.setColour (palette.accent);
        g.strokePath (t.bright, { lit ? 4.5f : 3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

        const Transfer transfer (shape, driveDb);
        const float m = juce::jmin (1.0f, inputLevel);
        for (const float x : { -m, m })
        {
            const auto mark = juce::Rectangle<float> (6.4f, 6.4f).withCentre (plotPoint (side, x, transfer (x)));
            g.setColour (palette.panel);
            g.fillEllipse (mark);
            g.setColour (palette.accent);
            g.drawEllipse (mark, 1.6f);
        }
    }

    g.setColour (palette.textDim);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.1f));
    g.drawText ("IN", juce::Rectangle<float> (whole (side) - 40.0f, whole (side) - 16.0f, 34.0f, 12.0f),
                juce::Justification::centredRight, true);
    g.drawText ("OUT", juce::Rectangle<float> (8.0f, 6.0f, 40.0f, 12.0f), juce::Justification::centredLeft, true);

    paintRows (g, palette, geo);

    if (highlight == 2)
        paintToneInset (g, palette, side);

    if (readout.isNotEmpty())
        paintReadout (g, palette, side);
}

void CurveView::paintRows (juce::Graphics& g, const FamilyPalette& palette, const Geometry& geo) const
{
    static const char* const labels[] = { "2nd", "3rd", "4th", "5th", "6th" };
    const auto levels = curveLevels (shape, driveDb);
    const float track = juce::jmax (0.0f, geo.trackLength);

    g.setFont (familyFont (11.5f, true));
    for (int i = 0; i < rowCount; ++i)
    {
        const auto index = (size_t) i;
        const bool byHand = handSet[index];
        const float shown = byHand ? handLevel[index] : levels[index];
        const float rowY = geo.rowY (i);
        const float barY = geo.barY (i);

        g.setColour (palette.textDim);
        g.drawText (labels[i], juce::Rectangle<float> (whole (geo.panelX), whole (rowY), 28.0f, whole (geo.rowHeight)),
                    juce::Justification::centredLeft, true);

        if (highlight == 1)
        {
            g.setColour (palette.accent.withAlpha ((juce::uint8) 0x29));
            g.fillRoundedRectangle ({ geo.barX, barY - 5.0f, track, 18.0f }, 6.0f);
        }

        g.setColour (palette.track);
        g.fillRoundedRectangle ({ geo.barX, barY, track, barHeight }, 4.0f);

        g.setColour (byHand ? palette.text.withAlpha ((juce::uint8) 0xd9) : palette.accent);
        g.fillRoundedRectangle ({ geo.barX, barY, juce::jmax (8.0f, barFraction (shown) * track), barHeight }, 4.0f);

        // By hand, a small mark keeps showing what the curve itself makes.
        if (byHand)
        {
            g.setColour (palette.accent);
            g.fillRect (geo.barX + barFraction (levels[index]) * track - 1.0f, barY - 3.0f, 2.0f, 14.0f);
        }

        g.setColour (byHand ? palette.text : palette.textDim);
        g.drawText (levelText (shown),
                    juce::Rectangle<float> (whole (geo.barX + geo.trackLength) + 4.0f, whole (rowY), 44.0f,
                                            whole (geo.rowHeight)),
                    juce::Justification::centredLeft, true);
    }
}

void CurveView::paintToneInset (juce::Graphics& g, const FamilyPalette& palette, float side) const
{
    // A small response sketch: lows and highs tilted in opposite directions about
    // 650 Hz, 31 px standing for 8 dB, from 20 Hz to 20 kHz on a log axis.
    const juce::Rectangle<float> box (side - 160.0f, side - 104.0f, 150.0f, 94.0f);
    const float left = box.getX() + 12.0f;
    const float zeroY = box.getY() + 47.0f;
    constexpr float width = 126.0f;
    constexpr int points = 61;
    constexpr float kAt20Hz = -0.99810827f;
    constexpr float pivotX = 63.499096f; // 650 Hz on the axis: 126 ln (650 / 20) / ln 1000

    g.setColour (palette.panel.withAlpha ((juce::uint8) 0xf0));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (palette.track);
    g.drawRoundedRectangle (box, 8.0f, 1.2f);

    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.drawLine (left, zeroY, left + width, zeroY, 1.0f);

    juce::Path response;
    for (int j = 0; j < points; ++j)
    {
        const float position = (float) j / (float) (points - 1);
        float k = kAt20Hz;
        if (j > 0)
        {
            const float f = 20.0f * std::pow (1000.0f, position);
            const float r = (f / 650.0f) * (f / 650.0f);
            k = (r - 1.0f) / (r + 1.0f);
        }
        const float c = juce::jlimit (-1.0f, 1.0f, tiltDb * k / 8.0f);
        const juce::Point<float> point (left + width * position, zeroY - 31.0f * c);
        if (j == 0)
            response.startNewSubPath (point);
        else
            response.lineTo (point);
    }
    g.setColour (palette.accent);
    g.strokePath (response, { 3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    g.setColour (palette.text);
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ left + pivotX, zeroY }));
}

void CurveView::paintReadout (juce::Graphics& g, const FamilyPalette& palette, float side) const
{
    const auto font = familyFont (10.5f, false).withExtraKerningFactor (0.05f);
    // Measured as drawText lays it out, font fallback included, so that the text always fits.
    const float width = juce::GlyphArrangement::getStringWidth (font, readout) + 12.0f;

    const juce::Rectangle<float> pill (side - 10.0f - width, 8.5f, width, 15.0f);
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle (pill, 7.5f);
    g.setColour (palette.accent);
    g.setFont (font);
    g.drawText (readout, pill, juce::Justification::centred, true);
}

//==============================================================================
void CurveView::setFrom (int index, float x)
{
    if (processor == nullptr)
        return;

    const auto geo = geometry();
    if (geo.trackLength <= 0.0f) // no track to point at
        return;

    const float t = (x - geo.barX) / geo.trackLength;
    float db = t < 0.0f ? floorDb : juce::jmin (1.0f, t) * -floorDb + floorDb;
    if (db < snapBelowDb)
        db = floorDb;

    if (auto* level = harmonicParameter (processor, index, false))
        level->setValueNotifyingHost (level->convertTo0to1 (db));
    if (auto* bySwitch = harmonicParameter (processor, index, true))
        bySwitch->setValueNotifyingHost (1.0f);
}

void CurveView::mouseMove (const juce::MouseEvent& e)
{
    if (rowAt (e.position) >= 0)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor (juce::MouseCursor());
}

void CurveView::mouseDown (const juce::MouseEvent& e)
{
    dragIndex = rowAt (e.position);
    if (dragIndex < 0 || processor == nullptr)
        return;

    beginGesture (harmonicParameter (processor, dragIndex, false));
    beginGesture (harmonicParameter (processor, dragIndex, true));
    setFrom (dragIndex, e.position.x);
}

void CurveView::mouseDrag (const juce::MouseEvent& e)
{
    // The row stays the one the press landed on, wherever the pointer goes.
    if (dragIndex >= 0)
        setFrom (dragIndex, e.position.x);
}

void CurveView::mouseUp (const juce::MouseEvent&)
{
    if (dragIndex >= 0 && processor != nullptr)
    {
        endGesture (harmonicParameter (processor, dragIndex, false));
        endGesture (harmonicParameter (processor, dragIndex, true));
    }
    dragIndex = -1;
}

void CurveView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position);
    if (row < 0)
        return;

    // Only the switch: the hand-set level stays for the next time. The second press
    // of a double-click has already begun a gesture on this row, which its release
    // ends; the change goes into that one rather than a second one nested inside it.
    if (auto* bySwitch = harmonicParameter (processor, row, true))
    {
        const bool inOpenGesture = dragIndex == row;
        if (! inOpenGesture)
            bySwitch->beginChangeGesture();
        bySwitch->setValueNotifyingHost (0.0f);
        if (! inOpenGesture)
            bySwitch->endChangeGesture();
    }
}
