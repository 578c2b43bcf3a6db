#include "family/gui/GuiTestSupport.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

using CurveView = ArdoAudioProcessorEditor::CurveView;
using gui_test::colourNear;
using gui_test::mouseAt;
using gui_test::over;

namespace
{
/** What a host sees of the processor's parameters: gestures and value changes, by index. */
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostView() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + idOf (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + idOf (index));
    }

    juce::String idOf (int index) const
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        return parameter != nullptr ? parameter->getParameterID() : juce::String (index);
    }

    juce::AudioProcessor& processor;
    juce::StringArray events;
    juce::Array<int> changed;
};

/** The view at the size the editor gives it, bound to a processor. */
class CurveViewTest : public ::testing::Test
{
protected:
    CurveViewTest()
    {
        view.processor = &processor;
        view.look = &look;
        view.setSize (608, 262);
    }

    float raw (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void setRaw (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Where on a bar's track the pointer stands for this level. */
    static float xFor (float db) { return 326.0f + 232.0f * (db + 60.0f) / 60.0f; }

    /** The middle of row i, vertically. */
    float rowMiddle (int i) const { return view.geometry().rowY (i) + view.geometry().rowHeight * 0.5f; }

    juce::Image render() { return gui_test::render (view, look.palette.panel); }

    ArdoAudioProcessor processor;
    FamilyLookAndFeel look;
    CurveView view;
};

/** The plot's own background over the panel the tests render on. */
juce::Colour plotBackground (const FamilyPalette& p)
{
    return over (p.panel, p.track.withAlpha ((juce::uint8) 0x29));
}
} // namespace

TEST_F (CurveViewTest, StartsEmptyAndMeasuresItsGeometry)
{
    CurveView fresh;
    EXPECT_EQ (fresh.processor, nullptr);
    EXPECT_EQ (fresh.look, nullptr);
    EXPECT_EQ (fresh.dragIndex, -1);
    EXPECT_EQ (fresh.shape, 0);
    EXPECT_EQ (fresh.highlight, 0);
    EXPECT_FLOAT_EQ (fresh.mixProportion, 1.0f);
    EXPECT_TRUE (fresh.readout.isEmpty());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE (fresh.handSet[i]);

    const auto g = view.geometry();
    EXPECT_FLOAT_EQ (g.side, 262.0f);
    EXPECT_FLOAT_EQ (g.panelX, 296.0f);
    EXPECT_FLOAT_EQ (g.rowHeight, 44.4f);
    EXPECT_FLOAT_EQ (g.barX, 326.0f);
    EXPECT_FLOAT_EQ (g.trackLength, 232.0f);
    EXPECT_FLOAT_EQ (g.rowY (4), 32.0f + 4 * 44.4f);
}

TEST_F (CurveViewTest, HitTestEdges)
{
    struct Case
    {
        float x, y;
        int row;
    };
    const Case cases[] = {
        { 322.0f, 32.0f, 0 },    // left edge S + 60, top edge 32
        { 321.9f, 50.0f, -1 },   // just left of the rows
        { 606.0f, 50.0f, 0 },    // right edge W - 2
        { 606.1f, 50.0f, -1 },   // just right of it
        { 400.0f, 31.9f, -1 },   // just above the first row
        { 400.0f, 76.3f, 0 },    // last pixel of row 0
        { 400.0f, 76.5f, 1 },    // first of row 1
        { 400.0f, 253.9f, 4 },   // bottom of the fifth row
        { 400.0f, 255.0f, -1 },  // below it
        { 100.0f, 100.0f, -1 },  // in the plot
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_EQ (view.rowAt ({ c.x, c.y }), c.row);
    }
}

TEST_F (CurveViewTest, PressesOutsideTheRowsChangeNothing)
{
    HostView host (processor);
    for (const auto& p : { juce::Point<float> (321.0f, 100.0f), juce::Point<float> (607.0f, 100.0f),
                           juce::Point<float> (400.0f, 20.0f), juce::Point<float> (400.0f, 258.0f) })
    {
        view.mouseDown (mouseAt (view, p.x, p.y));
        EXPECT_EQ (view.dragIndex, -1);
        view.mouseDrag (mouseAt (view, 450.0f, 100.0f)); // into a row: the drag is still ignored
        view.mouseUp (mouseAt (view, 450.0f, 100.0f));
        view.mouseDoubleClick (mouseAt (view, p.x, p.y));
    }
    EXPECT_TRUE (host.events.isEmpty());
    EXPECT_TRUE (host.changed.isEmpty());
}

TEST_F (CurveViewTest, SetFromMapsThePointerAlongTheTrack)
{
    struct Case
    {
        float x, db;
    };
    const Case cases[] = {
        { 300.0f, -60.0f },          // left of the bar start
        { 326.0f, -60.0f },          // at the bar start
        { xFor (-57.1f), -60.0f },   // below -57 dB snaps to the floor
        { xFor (-56.9f), -56.9f },   // just above it stays
        { xFor (-30.0f), -30.0f },
        { xFor (-6.0f), -6.0f },
        { 558.0f, 0.0f },            // the track's end
        { 700.0f, 0.0f },            // beyond it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        setRaw ("h5on", 0.0f);
        view.setFrom (3, c.x);
        EXPECT_NEAR (raw ("h5"), c.db, 0.051f); // the parameter's 0.1 dB step
        EXPECT_GT (raw ("h5on"), 0.5f);
    }

    // Without a processor nothing happens.
    setRaw ("h5", -30.0f);
    setRaw ("h5on", 0.0f);
    view.processor = nullptr;
    view.setFrom (3, 558.0f);
    EXPECT_FLOAT_EQ (raw ("h5"), -30.0f);
    EXPECT_LT (raw ("h5on"), 0.5f);
}

TEST_F (CurveViewTest, OneGesturePairPerDragOnTheRowItStartedOn)
{
    HostView host (processor);
    view.mouseDown (mouseAt (view, 400.0f, rowMiddle (1)));
    EXPECT_EQ (view.dragIndex, 1);
    view.mouseDrag (mouseAt (view, 450.0f, 10.0f));   // above the rows
    view.mouseDrag (mouseAt (view, 500.0f, rowMiddle (4)));
    EXPECT_EQ (view.dragIndex, 1);
    view.mouseUp (mouseAt (view, 500.0f, rowMiddle (4)));
    EXPECT_EQ (view.dragIndex, -1);

    EXPECT_EQ (host.events, juce::StringArray ({ "begin h3", "begin h3on", "end h3", "end h3on" }));
    EXPECT_NEAR (raw ("h3"), -15.0f, 0.051f); // (500 - 326) / 232 of the range
    EXPECT_GT (raw ("h3on"), 0.5f);
    EXPECT_FLOAT_EQ (raw ("h6"), -30.0f); // the row under the pointer at the end is untouched
    EXPECT_LT (raw ("h6on"), 0.5f);
    for (const int index : host.changed)
        EXPECT_TRUE (host.idOf (index) == "h3" || host.idOf (index) == "h3on") << host.idOf (index);
}

TEST_F (CurveViewTest, DoubleClickGivesTheHarmonicBackToTheCurve)
{
    setRaw ("h4", -20.0f);
    setRaw ("h4on", 1.0f);
    setRaw ("h3on", 1.0f);

    HostView host (processor);
    view.mouseDoubleClick (mouseAt (view, 450.0f, rowMiddle (2)));
    EXPECT_EQ (host.events, juce::StringArray ({ "begin h4on", "end h4on" }));
    EXPECT_LT (raw ("h4on"), 0.5f);
    EXPECT_FLOAT_EQ (raw ("h4"), -20.0f); // the level stays
    EXPECT_GT (raw ("h3on"), 0.5f);
}

TEST_F (CurveViewTest, ARealDoubleClickLeavesTheGesturesBalanced)
{
    // The framework delivers a double-click as down, up, down, double-click, up.
    HostView host (processor);
    const auto at = mouseAt (view, 450.0f, rowMiddle (0));
    view.mouseDown (at);
    view.mouseUp (at);
    view.mouseDown (at);
    view.mouseDoubleClick (at);
    view.mouseUp (at);

    EXPECT_EQ (host.events, juce::StringArray ({ "begin h2", "begin h2on", "end h2", "end h2on", "begin h2",
                                                 "begin h2on", "end h2", "end h2on" }));
    EXPECT_LT (raw ("h2on"), 0.5f);
}

TEST_F (CurveViewTest, PointerOverARowShowsTheResizeCursor)
{
    view.mouseMove (mouseAt (view, 400.0f, rowMiddle (2)));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    view.mouseMove (mouseAt (view, 100.0f, 100.0f));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor());
}

TEST_F (CurveViewTest, ADegenerateViewNeverWritesANonsenseLevel)
{
    // So narrow that the bars have no track: a press must not turn into an infinite level.
    view.setSize (200, 150);
    setRaw ("h2", -30.0f);
    view.mouseDown (mouseAt (view, 199.0f, 40.0f));
    view.mouseUp (mouseAt (view, 199.0f, 40.0f));
    EXPECT_FLOAT_EQ (raw ("h2"), -30.0f);
    EXPECT_LT (raw ("h2on"), 0.5f);
}

//==============================================================================
TEST (CurveViewAnalysis, HarmonicLevelsOfTheCurves)
{
    // Warm at the default drive (30 %, 9 dB) makes every harmonic, the 2nd about -18 dB.
    const auto warm = CurveView::curveLevels (1, 9.0f);
    EXPECT_NEAR (warm[0], -18.0f, 0.5f); // measured -17.95
    for (const float level : warm)
        EXPECT_GE (level, -59.0f);

    // Soft and Hard are odd-symmetric: no even harmonics ("--"), but a clear 3rd.
    for (const int shape : { 0, 2 })
    {
        SCOPED_TRACE (shape);
        const auto levels = CurveView::curveLevels (shape, 9.0f);
        for (const size_t even : { 0u, 2u, 4u })
            EXPECT_EQ (CurveView::levelText (levels[even]), "--") << levels[even];
        EXPECT_GT (levels[1], -40.0f);
        EXPECT_GE (levels[0], -90.0f); // limited below
    }

    // Warm at drive 0: the 5th and 6th fall below -59 dB.
    const auto gentle = CurveView::curveLevels (1, 0.0f);
    EXPECT_LT (gentle[3], -59.0f);
    EXPECT_LT (gentle[4], -59.0f);
    EXPECT_GE (gentle[0], -59.0f);

    // More drive, more distortion: the 3rd of Soft rises from drive 0 to 9 dB.
    EXPECT_GT (CurveView::curveLevels (0, 9.0f)[1], CurveView::curveLevels (0, 0.0f)[1] + 10.0f);
}

TEST (CurveViewAnalysis, ValueTexts)
{
    const std::pair<float, const char*> cases[] = { { -60.0f, "--" },   { -59.01f, "--" }, { -59.0f, "-59 dB" },
                                                     { -18.4f, "-18 dB" }, { -17.4f, "-17 dB" }, { -0.4f, "0 dB" },
                                                     { 0.0f, "0 dB" } };
    for (const auto& [db, text] : cases)
        EXPECT_EQ (CurveView::levelText (db), juce::String (text)) << db;
}

//==============================================================================
TEST_F (CurveViewTest, BrightStretchFollowsTheInputLevel)
{
    view.shape = 0;
    view.driveDb = 9.0f;

    view.inputLevel = 0.0f;
    EXPECT_TRUE (view.trace().bright.isEmpty());
    EXPECT_FALSE (view.trace().curve.isEmpty());

    const auto whole = view.trace().curve.getBounds();
    EXPECT_FLOAT_EQ (whole.getX(), 0.0f);
    EXPECT_FLOAT_EQ (whole.getRight(), 262.0f);

    // 1 - 0.0125 and more light the whole curve, from input -1 to +1.
    for (const float level : { 1.0f - 0.0125f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (level);
        view.inputLevel = level;
        const auto bright = view.trace().bright.getBounds();
        EXPECT_FLOAT_EQ (bright.getX(), 0.0f);
        EXPECT_FLOAT_EQ (bright.getRight(), 262.0f);
    }

    // Just below, the outermost curve points stay dim.
    view.inputLevel = 0.98f;
    EXPECT_GT (view.trace().bright.getBounds().getX(), 0.0f);
    EXPECT_LT (view.trace().bright.getBounds().getRight(), 262.0f);

    // Half scale: |x| <= 0.5125, symmetric about the middle.
    view.inputLevel = 0.5f;
    const auto half = view.trace().bright.getBounds();
    const float step = 262.0f / 160.0f + 0.01f; // one curve point, whichever side of the edge it rounds to
    EXPECT_NEAR (half.getX(), (0.5f - 0.5f * 0.5125f) * 262.0f, step);
    EXPECT_NEAR (half.getRight(), (0.5f + 0.5f * 0.5125f) * 262.0f, step);

    // Below 0.001 nothing counts as audio.
    view.inputLevel = 0.001f;
    EXPECT_TRUE (view.trace().bright.isEmpty());
}

TEST_F (CurveViewTest, PaintsThePlotTheStretchAndTheMarks)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        look.setDark (dark);
        const auto& p = look.palette;
        view.shape = 0;
        view.driveDb = 0.0f;

        const auto countAccent = [&p] (const juce::Image& image)
        {
            int n = 0;
            for (int y = 0; y < 262; ++y)
                for (int x = 0; x < 262; ++x)
                    n += colourNear (image.getPixelAt (x, y), p.accent, 6) ? 1 : 0;
            return n;
        };

        view.inputLevel = 0.0f;
        auto image = render();
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 100), plotBackground (p)));
        EXPECT_EQ (countAccent (image), 0); // the dim curve only: no bright stretch, no marks

        // Input at half scale: a bright stretch and a mark at x = +0.5, a panel-filled disc on the curve.
        view.inputLevel = 0.5f;
        image = render();
        EXPECT_GT (countAccent (image), 200);
        const float v = std::tanh (0.5f) / std::tanh (1.0f);
        const auto mark = juce::Point<float> (0.75f * 262.0f, 262.0f - 262.0f * (0.5f + 0.5f * v));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) mark.x, (int) mark.y), p.panel, 6));
        EXPECT_TRUE (colourNear (image.getPixelAt (262 - (int) mark.x, 262 - (int) mark.y), p.panel, 6));
    }
}

TEST_F (CurveViewTest, PaintsTheBarsTheHandSetMarkAndTheHighlightBand)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        look.setDark (dark);
        const auto& p = look.palette;
        const auto g = view.geometry();
        view.shape = 1;
        view.driveDb = 9.0f;
        view.handSet = { false, true, false, false, false };
        view.handLevel = { 0.0f, -30.0f, 0.0f, 0.0f, 0.0f };
        view.highlight = 0;

        const auto levels = CurveView::curveLevels (1, 9.0f);
        auto image = render();
        const auto middle = [&g] (int row) { return (int) (g.barY (row) + 4.0f); };

        // 2nd from the curve: an accent bar as long as its level, then the track.
        const float end = g.barX + (levels[0] + 60.0f) / 60.0f * g.trackLength;
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) end - 3, middle (0)), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) end + 3, middle (0)), p.track));

        // 3rd by hand at -30 dB: half the track in the text colour, and the curve's level marked above it.
        const auto byHand = over (p.track, p.text.withAlpha ((juce::uint8) 0xd9));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) g.barX + 110, middle (1)), byHand));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) g.barX + 122, middle (1)), p.track));
        const float markX = g.barX + (levels[1] + 60.0f) / 60.0f * g.trackLength;
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) markX, (int) g.barY (1) - 2), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) g.barX + 40, (int) g.barY (1) - 2), p.panel));

        // Soft: the 2nd shows the minimum bar of 8 px.
        view.shape = 0;
        view.handSet = {};
        image = render();
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) g.barX + 4, middle (0)), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) g.barX + 12, middle (0)), p.track));

        // Drive knob (or shape switch) under the pointer: a band behind every bar.
        view.highlight = 1;
        image = render();
        EXPECT_TRUE (colourNear (image.getPixelAt ((int) g.barX + 100, (int) g.barY (3) - 4),
                                 over (p.panel, p.accent.withAlpha ((juce::uint8) 0x29))));
    }
}

TEST_F (CurveViewTest, PaintsTheToneInsetAndTheReadoutPill)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        look.setDark (dark);
        const auto& p = look.palette;
        const int bx = 262 - 160, by = 262 - 104;
        view.shape = 0;
        view.driveDb = 0.0f;

        view.highlight = 0;
        auto image = render();
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 5, by + 20), plotBackground (p)));
        EXPECT_TRUE (colourNear (image.getPixelAt (262 - 14, 16), plotBackground (p))); // no pill

        // Tone knob under the pointer with no tilt: the box and a flat line through the pivot.
        view.highlight = 2;
        view.tiltDb = 0.0f;
        image = render();
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 5, by + 20),
                                 over (plotBackground (p), p.panel.withAlpha ((juce::uint8) 0xf0)), 4));
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 30, by + 46), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 136, by + 46), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 75, by + 47), p.text)); // the pivot at 650 Hz

        // Full tilt up: the highs rise about 23 px, the lows fall as far.
        view.tiltDb = 6.0f;
        image = render();
        EXPECT_FALSE (colourNear (image.getPixelAt (bx + 136, by + 46), p.accent, 20));
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 136, by + 23), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt (bx + 13, by + 70), p.accent));

        // A readout: a pill in the plot's top right corner.
        view.highlight = 0;
        view.readout = "DRIVE  30 %";
        image = render();
        const auto pill = over (plotBackground (p), p.panel.withAlpha ((juce::uint8) 0xeb));
        EXPECT_TRUE (colourNear (image.getPixelAt (262 - 14, 16), pill, 4));
        // Wide enough for its eleven characters in whatever font the system has (row 10 lies above the glyphs).
        EXPECT_TRUE (colourNear (image.getPixelAt (262 - 60, 10), pill, 4));
        view.readout = {};
    }
}
